// Table-driven strict base64 decoding: one pass over whole groups that collects the validity of
// every character and checks it once at the end, then the final partial group.
#include "base/base64.hpp"

#include <array>
#include <cstdint>

namespace tessan::base64 {
namespace {

using Table = std::array<std::uint8_t, 256>;

// A character outside the alphabet maps to a value whose top two bits no sextet has.
constexpr std::uint8_t NOT_IN_ALPHABET = 0xFF;
constexpr std::uint32_t INVALID_BITS = 0xC0;

constexpr Table table_for(char value_62, char value_63) {
  Table table{};
  table.fill(NOT_IN_ALPHABET);
  for (int i = 0; i < 26; ++i) {
    table['A' + i] = static_cast<std::uint8_t>(i);
    table['a' + i] = static_cast<std::uint8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::uint8_t>(52 + i);
  table[static_cast<unsigned char>(value_62)] = 62;
  table[static_cast<unsigned char>(value_63)] = 63;
  return table;
}

constexpr Table STANDARD = table_for('+', '/');
constexpr Table URL_SAFE = table_for('-', '_');

// Decodes characters without padding: full groups of 4, then a final group of 0, 2 or 3.
template <const Table& DECODE>
std::optional<std::string> decode_unpadded(std::string_view text) {
  const std::size_t n = text.size();
  const std::size_t tail = n % 4;
  if (tail == 1) return std::nullopt;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t full = n - tail;

  std::string out;
  out.resize(full / 4 * 3 + (tail == 0 ? 0 : tail - 1));
  char* o = out.data();

  std::uint32_t seen = 0;
  for (std::size_t i = 0; i < full; i += 4) {
    const std::uint32_t a = DECODE[in[i]], b = DECODE[in[i + 1]], c = DECODE[in[i + 2]],
                        d = DECODE[in[i + 3]];
    seen |= a | b | c | d;
    const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
    o[0] = static_cast<char>(v >> 16);
    o[1] = static_cast<char>(v >> 8);
    o[2] = static_cast<char>(v);
    o += 3;
  }
  if ((seen & INVALID_BITS) != 0) return std::nullopt;

  // The bits that fill no byte must be zero, or two texts would decode to the same bytes.
  if (tail == 2) {
    const std::uint32_t a = DECODE[in[full]], b = DECODE[in[full + 1]];
    if (((a | b) & INVALID_BITS) != 0 || (b & 0x0Fu) != 0) return std::nullopt;
    o[0] = static_cast<char>((a << 2) | (b >> 4));
  } else if (tail == 3) {
    const std::uint32_t a = DECODE[in[full]], b = DECODE[in[full + 1]], c = DECODE[in[full + 2]];
    if (((a | b | c) & INVALID_BITS) != 0 || (c & 0x03u) != 0) return std::nullopt;
    o[0] = static_cast<char>((a << 2) | (b >> 4));
    o[1] = static_cast<char>(((b & 0x0Fu) << 4) | (c >> 2));
  }
  return out;
}

}  // namespace

std::optional<std::string> decode(std::string_view text, Policy policy) {
  if (policy.padding == Padding::required) {
    if (text.size() % 4 != 0) return std::nullopt;
    // One '=' ends a final group of 3 characters, two end a group of 2. Any other '=' stays with
    // the characters, where the alphabet refuses it.
    if (text.ends_with('=')) text.remove_suffix(text.ends_with("==") ? 2 : 1);
  }
  return policy.alphabet == Alphabet::standard ? decode_unpadded<STANDARD>(text)
                                               : decode_unpadded<URL_SAFE>(text);
}

}  // namespace tessan::base64
