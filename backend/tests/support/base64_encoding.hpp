// Base64 encoders for building test inputs: import link payloads (base64url, unpadded) and picture
// data (standard alphabet, padded). Reference code for tests and benchmarks only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessan::test_support {

inline std::string base64(std::string_view bytes, const char* alphabet, bool padded) {
  std::string out;
  std::size_t i = 0;
  const auto b = [&](std::size_t k) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(v >> shift) & 63];
  }
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    const std::uint32_t v = (b(i) << 16) | (left == 2 ? b(i + 1) << 8 : 0);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    if (left == 2) out += alphabet[(v >> 6) & 63];
    if (padded) out.append(3 - left, '=');
  }
  return out;
}

// Unpadded base64url, the encoding of import link payloads.
inline std::string base64url(std::string_view bytes) {
  return base64(bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false);
}

// Standard base64 with padding, the encoding of picture data.
inline std::string standard_base64(std::string_view bytes) {
  return base64(bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true);
}

}  // namespace tessan::test_support
