// The one UTF-8 walker: the length of each well-formed sequence, and the text of a number of
// UTF-16 code units. Inline, for the loops on large texts that call it byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace tessan::utf8 {

// The length of the UTF-8 sequence that starts at `at`, before `end`; 0 when it is not one (a bad
// lead or continuation byte, an overlong form, a surrogate, beyond U+10FFFF, or cut short).
inline std::size_t sequence_size(const unsigned char* at, const unsigned char* end) {
  const unsigned lead = at[0];
  if (lead < 0x80) return 1;
  // The second byte's range depends on the lead; the ones after it are plain continuations.
  unsigned low = 0x80, high = 0xBF;
  std::size_t size = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (end - at < static_cast<std::ptrdiff_t>(size) || at[1] < low || at[1] > high) return 0;
  for (std::size_t i = 2; i < size; ++i) {
    if ((at[i] & 0xC0) != 0x80) return 0;
  }
  return size;
}

// Takes from the front of `rest` the UTF-8 text of `units` UTF-16 code units, walking it once:
// nothing (and `rest` as it was) when the text there is not well-formed UTF-8, ends before, or
// would end between the halves of a surrogate pair.
inline std::optional<std::string_view> take_units(std::string_view& rest, std::size_t units) {
  const auto* const start = reinterpret_cast<const unsigned char*>(rest.data());
  const unsigned char* at = start;
  const unsigned char* const end = start + rest.size();
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ull;
  while (units > 0) {
    // Most long texts are ASCII: eight bytes at a time while they are.
    std::uint64_t word = 0;
    if (units >= sizeof word && end - at >= static_cast<std::ptrdiff_t>(sizeof word) &&
        (std::memcpy(&word, at, sizeof word), (word & HIGH_BITS) == 0)) {
      at += sizeof word;
      units -= sizeof word;
      continue;
    }
    if (at == end) return std::nullopt;
    const std::size_t size = sequence_size(at, end);
    const std::size_t needs = size == 4 ? 2 : 1;  // beyond the BMP: a surrogate pair
    if (size == 0 || units < needs) return std::nullopt;
    at += size;
    units -= needs;
  }
  const std::string_view taken(rest.data(), static_cast<std::size_t>(at - start));
  rest.remove_prefix(taken.size());
  return taken;
}

}  // namespace tessan::utf8
