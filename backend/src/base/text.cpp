// Unicode white space, UTF-8 checks and prefixes in UTF-16 units, written for speed on large
// inputs.
#include "base/text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/utf8.hpp"

namespace tessan::text {
namespace {

bool is_white_space_code_point(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the white-space character starting at `pos`, or 0 when there is none.
std::size_t white_space_at(std::string_view s, std::size_t pos) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const std::size_t left = s.size() - pos;
  const unsigned char c0 = b(pos);
  if (c0 < 0x80) return is_white_space_code_point(c0) ? 1 : 0;
  if (c0 >= 0xC2 && c0 <= 0xDF && left >= 2 && (b(pos + 1) & 0xC0) == 0x80) {
    const std::uint32_t cp = ((c0 & 0x1Fu) << 6) | (b(pos + 1) & 0x3Fu);
    return is_white_space_code_point(cp) ? 2 : 0;
  }
  if (c0 >= 0xE1 && c0 <= 0xE3 && left >= 3 && (b(pos + 1) & 0xC0) == 0x80 &&
      (b(pos + 2) & 0xC0) == 0x80) {
    const std::uint32_t cp =
        ((c0 & 0x0Fu) << 12) | ((b(pos + 1) & 0x3Fu) << 6) | (b(pos + 2) & 0x3Fu);
    return is_white_space_code_point(cp) ? 3 : 0;
  }
  return 0;
}

// Start of the UTF-8 character that ends just before `end` (end > 0).
std::size_t previous_char_start(std::string_view s, std::size_t end) {
  std::size_t i = end - 1;
  std::size_t steps = 0;
  while (i > 0 && steps < 3 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
    --i;
    ++steps;
  }
  return i;
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const std::size_t n = white_space_at(s, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = s.size();
  while (end > begin) {
    const std::size_t start = previous_char_start(s, end);
    if (start < begin || white_space_at(s, start) != end - start) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const end = p + s.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      // A run of ASCII goes eight bytes at a time; text in other scripts never tries.
      while (end - p >= 8) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, p, 8);
        if (chunk & 0x8080808080808080ull) break;
        p += 8;
      }
      continue;
    }
    const std::size_t n = utf8::sequence_size(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

UnitPrefix prefix_in_units(std::string_view bytes, std::size_t most_units) {
  constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = begin + bytes.size();
  const auto* p = begin;
  UnitPrefix prefix;
  std::size_t units = 0;
  // Well-formed runs are copied whole; only a bad byte breaks one.
  const auto* run = p;
  while (p < end) {
    const std::size_t n = utf8::sequence_size(p, end);
    const std::size_t width = n == 4 ? 2 : 1;
    if (units + width > most_units) break;
    units += width;
    if (n == 0) {
      prefix.text.append(reinterpret_cast<const char*>(run), p - run);
      prefix.text.append(REPLACEMENT);
      run = ++p;
    } else {
      p += n;
    }
  }
  prefix.text.append(reinterpret_cast<const char*>(run), p - run);
  prefix.cut = p < end;
  return prefix;
}

}  // namespace tessan::text
