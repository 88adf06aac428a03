// One request line of the command runner: `{"cmd": NAME, "args": ARGS}` read from outside text.
#pragma once

#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"
#include "shell/app_handle.hpp"

namespace tessan::shell {

struct Request {
  std::string name;
  Json args;  // an empty object when the line has no "args"
};

// The request of a line, or what is wrong with it. Nesting is bounded while parsing, so no later
// step recurses on hostile input.
Result<Request> parse_request_line(std::string_view line);

// The same for the next line of `input`, read from the stream's buffer (a long line is never held
// as text beside its value); consumes the line through its line feed.
Result<Request> read_request_line(std::streambuf& input);

}  // namespace tessan::shell
