// Strict unpadded base64url decoding (RFC 4648 section 5), as import link payloads need it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessan::recognition {

// True for the characters of the base64url alphabet: A-Z, a-z, 0-9, '-', '_'.
bool is_base64url_char(char c);

// Decodes unpadded base64url: every full group of 4 characters gives 3 bytes, a final group of
// 2 characters 1 byte and of 3 characters 2 bytes; a final group of 1 character is invalid.
// Any character outside the alphabet is invalid, '=' included (trailing padding is the
// caller's to drop). The unused low bits of the last character must be zero. An empty input
// decodes to an empty string. Nothing on invalid input.
std::optional<std::string> decode_base64url(std::string_view encoded);

}  // namespace tessan::recognition
