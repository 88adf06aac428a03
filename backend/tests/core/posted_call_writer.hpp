// Writes posted calls as the page's bridge script does, for the tests and the request fuzzer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessan::core::testing {

// UTF-16 code units of a UTF-8 text, counted by lead bytes (the script counts its strings' length).
inline std::size_t utf16_units(std::string_view utf8) {
  std::size_t units = 0;
  for (unsigned char byte : utf8) {
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

// encodeURIComponent's output for these bytes, give or take which safe characters it escapes.
inline std::string percent_encoded(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

struct PostedCallText {
  std::string header;  // percent-encoded, as sent
  std::string body;
};

// The header and body of a call: command, the arguments' JSON text without the long strings, and
// the long strings (name, UTF-8 value) in body order.
inline PostedCallText write_posted_call(
    std::string_view command, std::string_view arguments,
    const std::vector<std::pair<std::string, std::string>>& long_strings) {
  const auto field = [](std::string_view value) {
    return std::to_string(utf16_units(value)) + ":" + std::string(value);
  };
  std::string header = field(command) + field(arguments);
  PostedCallText call;
  for (const auto& [name, value] : long_strings) {
    header += field(name) + field(std::to_string(utf16_units(value)));
    call.body += value;
  }
  call.header = percent_encoded(header);
  return call;
}

}  // namespace tessan::core::testing
