// The URL Standard's percent-encode sets, and percent-encoding by them, for the URL parser and its
// host parser.
#pragma once

#include <string>
#include <string_view>

namespace tessan::core {

// Percent-encode sets, applied byte by byte: every byte of a non-ASCII character is above 0x7E
// and therefore in every set.
inline bool in_c0_control_set(unsigned char b) { return b < 0x20 || b > 0x7E; }
inline bool in_fragment_set(unsigned char b) {
  return in_c0_control_set(b) || b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
}
inline bool in_query_set(unsigned char b) {
  return in_c0_control_set(b) || b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
}
inline bool in_path_set(unsigned char b) {
  return in_query_set(b) || b == '?' || b == '^' || b == '`' || b == '{' || b == '}';
}
inline bool in_userinfo_set(unsigned char b) {
  return in_path_set(b) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' ||
         (b >= '[' && b <= ']') || b == '|';
}

// Appends `in` to `out` with each byte in the set written as %XX.
template <class Set>
void append_encoded(std::string& out, std::string_view in, Set in_set) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  for (const char ch : in) {
    const auto b = static_cast<unsigned char>(ch);
    if (in_set(b)) {
      out += '%';
      out += HEX[b >> 4];
      out += HEX[b & 0xF];
    } else {
      out += ch;
    }
  }
}

}  // namespace tessan::core
