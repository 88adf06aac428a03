// Strict decoding of the standard base64 alphabet (with `+` and `/`) and its canonical `=` padding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessan::recognition {

// Nothing unless the text is exactly the canonical padded encoding of some bytes: no white space,
// no URL-safe characters, no missing or extra padding, zero leftover bits.
std::optional<std::string> decode_standard_base64(std::string_view text);

}  // namespace tessan::recognition
