// A page call as a script message: three strings, the bridge token, the command name and the
// arguments as JSON text. Every call the page makes without long strings comes this way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tessan::core {

// The arguments' JSON text of a call, beside its long strings. A script message is read and parsed
// on the main loop, so it must stay small; every call the page makes does: its largest is a sealed
// profile of 133120 bytes nested in `native`'s arguments, at most about 800 KB once escaped.
inline constexpr std::size_t MAX_ARGUMENTS_BYTES = std::size_t{4} << 20;

inline constexpr std::string_view FOREIGN_CALL_REFUSED = "Call refused: not from the app's page.";
inline constexpr std::string_view MALFORMED_CALL = "a call needs a command name and its arguments";
// Built from the limit, so that the message always names the one in force.
inline const std::string ARGUMENTS_TOO_LARGE = "The call's arguments are too large (at most " +
                                               std::to_string(MAX_ARGUMENTS_BYTES >> 20) +
                                               " MiB of JSON beside its long strings).";

struct PageCall {
  std::string command;
  Json arguments;
};

// The string properties of a script message as the adapter found them: absent when the message
// has no string of that name.
struct CallMessage {
  std::optional<std::string_view> token;
  std::optional<std::string_view> command;
  std::optional<std::string_view> arguments;
};

// The call a script message carries, or the message to answer it with. A command name longer than
// MAX_COMMAND_NAME_BYTES is answered not found before it is copied.
Result<PageCall> read_message_call(const CallMessage& message, std::string_view token);

}  // namespace tessan::core
