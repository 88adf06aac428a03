// Strict base64 decoding (RFC 4648) of the two encodings the program reads: import link payloads
// (URL-safe alphabet, no padding) and picture data (standard alphabet, padded).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessan::base64 {

// Which two characters stand for the values 62 and 63: '+' and '/', or '-' and '_'.
enum class Alphabet { standard, url_safe };
enum class Padding { required, none };

struct Policy {
  Alphabet alphabet;
  Padding padding;
};

// Import link payloads. Trailing '=' are refused like any '=': dropping them is the caller's step.
inline constexpr Policy URL_SAFE_UNPADDED{Alphabet::url_safe, Padding::none};
// Picture data as the page sends it.
inline constexpr Policy STANDARD_PADDED{Alphabet::standard, Padding::required};

// The bytes that `text` encodes when it is exactly their canonical encoding under `policy`, else
// nothing: only characters of the policy's alphabet (no white space), zero leftover bits in the
// last character, and, when padding is required, a length that is a multiple of 4 whose last group
// is padded with '=' exactly as an encoder pads it. Without padding, a final group of 1 character
// is refused. Refusing every other text means a damaged or hand-edited text never decodes into
// different bytes. The empty text decodes to no bytes.
std::optional<std::string> decode(std::string_view text, Policy policy);

}  // namespace tessan::base64
