// Text helpers shared by every subsystem: Unicode white space trimming and UTF-8 validation.
#pragma once

#include <string_view>

namespace tessan::text {

// Trims the characters with the Unicode White_Space property from both ends of a UTF-8 text.
// U+FEFF is not white space and stays. Bytes that are not valid UTF-8 are never trimmed.
std::string_view trim_white_space(std::string_view text);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace tessan::text
