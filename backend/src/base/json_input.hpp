// Reading JSON that comes from outside the process (page calls, request lines): a command's
// arguments are held to the JSON reader's nesting limit while they are parsed, so that no later
// step recurses deeper than the stack allows, and every text to MAX_JSON_VALUES values, so that
// its value takes memory in proportion to its text.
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

// The most values (and object keys) one text may hold, counted while it is read. A value costs a
// few dozen bytes beside its text, so containers of small values would otherwise take twenty to
// thirty times their text; under this count they take at most a bounded amount beside it. Calls
// hold far fewer: a profile of 133120 bytes holds at most about 67 000.
inline constexpr std::size_t MAX_JSON_VALUES = std::size_t{1} << 20;
inline const std::string TOO_MANY_VALUES =
    "more than " + std::to_string(MAX_JSON_VALUES) + " JSON values";

// The answer to a text that goes on after a NUL byte outside a string, which JSON does not allow
// and the lexer would take as the text's end.
inline constexpr std::string_view NUL_IN_JSON = "not valid JSON: a NUL byte outside a string";

// A command's arguments given as JSON text, as a page call carries them: the value is level 1.
Result<Json> parse_json_input(std::string_view text);

// What read_json_line answers when a line is longer than it takes: `most_bytes` in MiB.
std::string line_too_long(std::size_t most_bytes);

// Reads one line of `input` as JSON, straight from the stream's buffer so that a long line is
// never held as text beside its value, and consumes the line through its line feed. Without
// `arguments_member` the whole line is a command's arguments, read as parse_json_input reads them.
// With it, the line is a request whose top object holds the arguments in that member: they count
// their levels from that member, and the line as a whole may be one level deeper than they may.
// A line longer than `most_bytes` (its line feed aside) is refused with line_too_long once that
// much of it is read; the rest is skipped unheld.
Result<Json> read_json_line(std::streambuf& input,
                            std::optional<std::string_view> arguments_member = std::nullopt,
                            std::size_t most_bytes = std::string::npos);

}  // namespace tessan
