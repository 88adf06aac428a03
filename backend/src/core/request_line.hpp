// One request line of the command runner: `{"cmd": NAME, "args": ARGS}` read from outside text.
#pragma once

#include <streambuf>
#include <string>

#include "base/result.hpp"
#include "core/app_handle.hpp"

namespace tessan::core {

struct Request {
  std::string name;
  Json args;  // an empty object when the line has no "args"
};

// The request on the next line of `input`, or what is wrong with it; consumes the line through its
// line feed. The line is read from the stream's buffer, so a long one is never held as text beside
// its value, and nesting is bounded while parsing: ARGS, level 1 of the arguments, are refused with
// ARGUMENTS_TOO_DEEP past MAX_JSON_NESTING levels, as a page call's arguments are.
Result<Request> read_request_line(std::streambuf& input);

}  // namespace tessan::core
