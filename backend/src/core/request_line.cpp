// Reading a runner request line.
#include "core/request_line.hpp"

#include <new>
#include <utility>

#include "base/json_input.hpp"
#include "core/commands.hpp"

namespace tessan::core {
namespace {

// Turns one line of outside text into a Request. read_request_line has the JSON reader parse it
// within the line's byte limit, then request_of checks the shape and moves the name and arguments
// out of the parsed value rather than copying them.
constexpr std::string_view ARGUMENTS_MEMBER = "args";

Result<Request> request_of(Result<Json> parsed) {
  if (!parsed) return fail(parsed.message());
  Json& request = parsed.value();
  if (!request.is_object()) return fail("a request must be a JSON object");
  const auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) return fail("a request needs \"cmd\" as a string");
  auto& name = cmd->get_ref<std::string&>();
  if (name.size() > MAX_COMMAND_NAME_BYTES) return fail(not_found_message(name));
  const auto args = request.find(ARGUMENTS_MEMBER);
  // A missing `args` becomes an empty object; one that is present goes through whatever its JSON
  // type.
  Json call_args = args == request.end() ? Json::object() : std::move(*args);
  return Request{std::move(name), std::move(call_args)};
}

}  // namespace

Result<Request> read_request_line(std::streambuf& input) {
  try {
    return request_of(read_json_line(input, ARGUMENTS_MEMBER, MAX_REQUEST_LINE_BYTES));
  } catch (const std::bad_alloc&) {
    return fail(std::string(NOT_ENOUGH_MEMORY));
  }
}

}  // namespace tessan::core
