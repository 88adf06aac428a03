// Reading a runner request line.
#include "core/request_line.hpp"

#include "base/json_input.hpp"

namespace tessan::core {
namespace {

constexpr std::string_view ARGUMENTS_MEMBER = "args";

Result<Request> request_of(Result<Json> parsed) {
  if (!parsed) return fail(parsed.message());
  Json& request = parsed.value();
  if (!request.is_object()) return fail("a request must be a JSON object");
  const auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) return fail("a request needs \"cmd\" as a string");
  const auto args = request.find(ARGUMENTS_MEMBER);
  Json call_args = args == request.end() ? Json::object() : std::move(*args);
  return Request{cmd->get<std::string>(), std::move(call_args)};
}

}  // namespace

Result<Request> read_request_line(std::streambuf& input) {
  return request_of(read_json_line(input, ARGUMENTS_MEMBER));
}

}  // namespace tessan::core
