// Text helpers shared by every subsystem: Unicode white space trimming, UTF-8 validation, and
// the part of a long text that fits a number of UTF-16 code units (both walking UTF-8 as
// base/utf8.hpp does).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessan::text {

// Trims the characters with the Unicode White_Space property from both ends of a UTF-8 text.
// U+FEFF is not white space and stays. Bytes that are not valid UTF-8 are never trimmed.
std::string_view trim_white_space(std::string_view s);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The most UTF-8 bytes a text of `units` UTF-16 code units takes (three for each unit), so that
// reading one byte more than this tells whether a text goes on past `units`.
constexpr std::size_t most_utf8_bytes(std::size_t units) { return units * 3; }

// The longest start of `bytes` that is at most `most_units` UTF-16 code units, as well-formed
// UTF-8: a character is never split, and each byte that is not part of well-formed UTF-8 becomes
// U+FFFD (one unit). `cut` tells whether anything of `bytes` was left out.
struct UnitPrefix {
  std::string text;
  bool cut = false;
};
UnitPrefix prefix_in_units(std::string_view bytes, std::size_t most_units);

}  // namespace tessan::text
