// Helpers shared by the recognition tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/base64_encoding.hpp"

namespace tessan::recognition::test {

using tessan::test_support::base64url;

// UTF-8 encoding of one code point (surrogates included, for building bad inputs).
inline std::string utf8(std::uint32_t cp) {
  std::string s;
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

// A JSON text of `levels` objects nested one inside the next.
inline std::string nested_objects(std::size_t levels) {
  std::string s;
  for (std::size_t i = 0; i < levels; ++i) s += "{\"k\":";
  s += "0";
  s += std::string(levels, '}');
  return s;
}

}  // namespace tessan::recognition::test
