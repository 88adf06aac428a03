// Writes posted calls as the page's bridge script does, header and parts, for the tests and the
// request fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

struct PostedCallText {
  std::string header;  // the call header, which starts the first part's body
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
  call.header = std::move(header);
  return call;
}

// A part of a posted body: where it starts and how long it is in UTF-16 code units, its bytes.
struct PostedPart {
  std::size_t offset;
  std::size_t units;
  std::string bytes;
};

// The body cut as the script cuts it: parts of at most `most_units` code units, none ending
// between the halves of a pair (a code point of four bytes), none empty unless the body is.
inline std::vector<PostedPart> cut_into_parts(std::string_view body, std::size_t most_units) {
  std::vector<PostedPart> parts;
  std::size_t offset = 0;
  do {
    PostedPart part{offset, 0, {}};
    std::size_t at = 0;
    while (at < body.size()) {
      const auto lead = static_cast<unsigned char>(body[at]);
      const std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      const std::size_t units = size == 4 ? 2 : 1;
      if (part.units + units > most_units && part.units > 0) break;
      part.units += units;
      at += size;
    }
    part.bytes = std::string(body.substr(0, at));
    body.remove_prefix(at);
    offset += part.units;
    parts.push_back(std::move(part));
  } while (!body.empty());
  return parts;
}

// PART_HEADER for a part of call `call`; the first part (call 0) names its call header's length
// when given the header.
inline std::string part_header(std::uint64_t call, const PostedPart& part,
                               std::optional<std::string_view> call_header = std::nullopt) {
  std::string text =
      std::to_string(call) + ":" + std::to_string(part.offset) + ":" + std::to_string(part.units);
  if (call == 0 && call_header) text += ":" + std::to_string(utf16_units(*call_header));
  return text;
}

}  // namespace tessan::core::testing
