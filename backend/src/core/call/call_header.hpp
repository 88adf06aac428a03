// The call header a posted call's first part starts with, and the limits on what it announces.
//
// It is UTF-8 made of fields, each its length in UTF-16 code units written in decimal, ':' and the
// field: the command name, the arguments' JSON text without the long strings, then for each long
// string its name and its length in UTF-16 code units (as a decimal field of its own).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "core/call/message_call.hpp"
#include "core/call/refusal.hpp"

namespace tessan::core {

// The call header, in code units: a call's arguments, with room for the command and the long
// strings' names and lengths. A first part announcing a longer one is refused unread.
inline constexpr std::size_t MAX_CALL_HEADER_UNITS = MAX_ARGUMENTS_BYTES + 65536;
// The body of a posted call, its long strings. The largest picture the decoder takes in, 8192 by
// 8192 RGBA stored without compression (256 MiB of pixels), is about 342 MiB as standard base64;
// a paste is far smaller. Above this the call is refused before more of it is held.
inline constexpr std::size_t MAX_CALL_BODY_BYTES = std::size_t{512} << 20;

inline constexpr std::string_view LONG_STRINGS_MISMATCH =
    "a call's long strings do not match its header";
// Built from the limit, so that the message always names the one in force.
inline const std::string LONG_STRINGS_TOO_LARGE =
    "The call's long strings are too large (at most " + std::to_string(MAX_CALL_BODY_BYTES >> 20) +
    " MiB).";

struct LongString {
  std::string name;
  std::size_t units;  // UTF-16 code units
};

// A call header read and checked; the long strings are still to come.
struct CallHeader {
  std::string command;
  std::string arguments;  // JSON text
  std::vector<LongString> long_strings;
  std::size_t body_units = 0;  // the long strings' code units together
  // The most bytes they may take: three a code unit, never above MAX_CALL_BODY_BYTES.
  std::size_t most_body_bytes = 0;
};

// A call header's text read and checked: its form, the command name's length (a longer one is the
// call's own not-found answer), the arguments' size and the body's size it announces.
Result<CallHeader, Refusal> read_call_header(std::string_view text);

// A decimal number as the call's headers write their lengths and ids: digits and nothing else, and
// no more of them than could describe anything the endpoint would take.
std::optional<std::size_t> header_number(std::string_view text);

}  // namespace tessan::core
