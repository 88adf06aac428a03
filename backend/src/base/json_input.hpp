// Reading JSON that comes from outside the process (page calls, request lines) with a bound on
// nesting, so that no later step recurses deeper than the stack allows.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <streambuf>
#include <string_view>

#include "base/result.hpp"

namespace tessan {

inline constexpr std::size_t MAX_INPUT_NESTING = 512;

Result<nlohmann::json> parse_json_input(std::string_view text);

// Reads one line of `input` as JSON, straight from the stream's buffer so that a long line is
// never held as text beside its value, and consumes the line through its line feed.
Result<nlohmann::json> read_json_line(std::streambuf& input);

}  // namespace tessan
