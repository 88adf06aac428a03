// Reading JSON that comes from outside the process (page calls, request lines): a command's
// arguments are held to the JSON reader's nesting limit while they are parsed, so that no later
// step recurses deeper than the stack allows.
#pragma once

#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tessan {

// The answer to arguments nested deeper than MAX_JSON_NESTING levels.
inline const std::string ARGUMENTS_TOO_DEEP =
    "arguments nested deeper than " + std::to_string(MAX_JSON_NESTING) + " levels";

// A command's arguments given as JSON text, as a page call carries them: the value is level 1.
Result<Json> parse_json_input(std::string_view text);

// Reads one line of `input` as JSON, straight from the stream's buffer so that a long line is
// never held as text beside its value, and consumes the line through its line feed. Without
// `arguments_member` the whole line is a command's arguments, read as parse_json_input reads them.
// With it, the line is a request whose top object holds the arguments in that member: they count
// their levels from that member, and the line as a whole may be one level deeper than they may.
Result<Json> read_json_line(std::streambuf& input,
                            std::optional<std::string_view> arguments_member = std::nullopt);

}  // namespace tessan
