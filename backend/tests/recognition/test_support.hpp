// Helpers shared by the recognition tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessan::recognition::test {

// Plain base64url encoding without padding (reference for the tests, not for production).
inline std::string base64url(std::string_view bytes) {
  static constexpr char ALPHABET[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  const auto b = [&](std::size_t k) {
    // Going through unsigned char keeps bytes from 0x80 up from sign-extending, which would set
    // the bits of neighbouring bytes in the group.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    out += ALPHABET[v >> 18];
    out += ALPHABET[(v >> 12) & 63];
    out += ALPHABET[(v >> 6) & 63];
    out += ALPHABET[v & 63];
  }
  // One byte left gives two characters, the second filled up with four zero bits: "a" (0x61)
  // splits into 24 and 16, so "YQ".
  if (bytes.size() - i == 1) {
    out += ALPHABET[b(i) >> 2];
    out += ALPHABET[(b(i) & 3) << 4];
  } else if (bytes.size() - i == 2) {
    // Two bytes left are 16 bits, split 6, 6 and 4; the last four are shifted left by two to make
    // a full index.
    const std::uint32_t v = (b(i) << 8) | b(i + 1);
    out += ALPHABET[v >> 10];
    out += ALPHABET[(v >> 4) & 63];
    out += ALPHABET[(v & 15) << 2];
  }
  return out;
}

// UTF-8 encoding of one code point (surrogates included, for building bad inputs).
inline std::string utf8(std::uint32_t cp) {
  std::string s;
  // The value picks the length, from one to four bytes. No branch singles out surrogates, so
  // 0xD800 takes the three-byte one and gives ED A0 80, which strict UTF-8 readers refuse.
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

inline std::string link(std::string_view profile_text) {
  return "tessan5://import/" + base64url(profile_text);
}

}  // namespace tessan::recognition::test
