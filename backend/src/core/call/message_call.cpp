// Reading a script message's call: the token first, then the form, the sizes and the JSON.
#include "core/call/message_call.hpp"

#include <new>
#include <utility>

#include "base/json_input.hpp"
#include "core/bridge_token.hpp"
#include "core/commands.hpp"

namespace tessan::core {

// Checks the borrowed views before anything is parsed or copied, then builds a call that owns its
// strings. The try spans the whole body, so an allocation failing in any step becomes an ordinary
// failure.
Result<PageCall> read_message_call(const CallMessage& message, std::string_view token) try {
  // An absent token and a wrong one get the same answer.
  if (!message.token || !same_token(*message.token, token)) {
    return fail(std::string(FOREIGN_CALL_REFUSED));
  }
  if (!message.command || !message.arguments) return fail(std::string(MALFORMED_CALL));
  if (message.command->size() > MAX_COMMAND_NAME_BYTES) {
    // The message quotes only the name's start, cut between UTF-8 characters.
    return fail(not_found_message(*message.command));
  }
  // Counted in bytes: 4194304 pass, one more is refused.
  if (message.arguments->size() > MAX_ARGUMENTS_BYTES) {
    return fail(std::string(ARGUMENTS_TOO_LARGE));
  }
  auto arguments = parse_json_input(*message.arguments);
  if (!arguments) return fail(arguments.message());
  return PageCall{std::string(*message.command), std::move(arguments).value()};
} catch (const std::bad_alloc&) {
  return fail(std::string(NOT_ENOUGH_MEMORY));
}

}  // namespace tessan::core
