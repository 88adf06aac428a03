// Encoding helper for building import links in tests.
#pragma once

#include <string>
#include <string_view>

namespace tessan::testing_support {

// Unpadded base64url, the encoding of import link payloads.
inline std::string base64url(std::string_view bytes) {
  // Differs from the standard alphabet only at 62 and 63, which are '-' and '_' here.
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  // Plain char may be signed; without the cast, a byte such as 0xFF would widen to -1 and flood
  // the higher bits.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    // Four 6-bit groups, highest first: "Man" is 0x4D616E, giving 19, 22, 5, 46, or "TWFu".
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(v >> shift) & 63];
  }
  // One leftover byte fills two characters, its low four bits zero: "M" becomes "TQ".
  if (bytes.size() - i == 1) {
    const unsigned v = byte(i) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (bytes.size() - i == 2) {
    const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

}  // namespace tessan::testing_support
