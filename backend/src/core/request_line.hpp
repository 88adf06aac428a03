// One request line of the command runner: `{"cmd": NAME, "args": ARGS}` read from outside text.
#pragma once

#include <streambuf>
#include <string>

#include "base/result.hpp"
#include "core/app_handle.hpp"
#include "core/call/call_header.hpp"

namespace tessan::core {

struct Request {
  std::string name;
  Json args;  // an empty object when the line has no "args"
};

// The longest request line: the most a page call carries (its long strings and the rest of its
// arguments), with room for the request around them.
inline constexpr std::size_t MAX_REQUEST_LINE_BYTES =
    MAX_CALL_BODY_BYTES + MAX_ARGUMENTS_BYTES + (std::size_t{1} << 20);

// The request on the next line of `input`, or what is wrong with it; consumes the line through its
// line feed. The line is read from the stream's buffer, so a long one is never held as text beside
// its value, and bounded while parsing: ARGS, level 1 of the arguments, are refused with
// ARGUMENTS_TOO_DEEP past MAX_JSON_NESTING levels, as a page call's arguments are; a line of more
// than MAX_JSON_VALUES values or MAX_REQUEST_LINE_BYTES bytes is refused once that much is read, so
// that what a line holds stays within a few times its length. A command name longer than
// MAX_COMMAND_NAME_BYTES is answered not found, as the page's call would be.
Result<Request> read_request_line(std::streambuf& input);

}  // namespace tessan::core
