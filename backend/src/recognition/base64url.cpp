// Table-driven strict base64url decoder.
#include "recognition/base64url.hpp"

#include <array>
#include <cstdint>

namespace tessan::recognition {
namespace {

constexpr std::uint8_t NOT_BASE64URL = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  // Zero is the value of 'A', so every byte is first marked invalid and only the alphabet is then
  // filled in.
  for (auto& v : table) v = NOT_BASE64URL;
  for (int i = 0; i < 26; ++i) {
    table['A' + i] = static_cast<std::uint8_t>(i);
    table['a' + i] = static_cast<std::uint8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::uint8_t>(52 + i);
  table['-'] = 62;
  table['_'] = 63;
  return table;
}

constexpr std::array<std::uint8_t, 256> DECODE = make_decode_table();

}  // namespace

// The cast matters where char is signed: a byte from 0x80 up would otherwise index before the
// table.
bool is_base64url_char(char c) { return DECODE[static_cast<unsigned char>(c)] != NOT_BASE64URL; }

std::optional<std::string> decode_base64url(std::string_view encoded) {
  const std::size_t n = encoded.size();
  const std::size_t tail = n % 4;
  // One leftover character carries 6 bits, too few for a byte.
  if (tail == 1) return std::nullopt;
  const auto* in = reinterpret_cast<const unsigned char*>(encoded.data());
  const std::size_t full = n - tail;

  std::string out;
  // The exact decoded size, so the writes through `o` stay inside: 7 characters give 3 + 2 = 5
  // bytes.
  out.resize(full / 4 * 3 + (tail == 0 ? 0 : tail - 1));
  char* o = out.data();

  // A character outside the alphabet maps to 0xFF, whose top two bits no sextet has; they are
  // collected over the whole input and checked once at the end.
  std::uint32_t bad = 0;
  for (std::size_t i = 0; i < full; i += 4) {
    const std::uint32_t a = DECODE[in[i]], b = DECODE[in[i + 1]], c = DECODE[in[i + 2]],
                        d = DECODE[in[i + 3]];
    bad |= a | b | c | d;
    // Four sextets make 24 bits: "TWFu" is 19, 22, 5, 46, giving 0x4D616E, the bytes "Man".
    const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
    o[0] = static_cast<char>(v >> 16);
    o[1] = static_cast<char>(v >> 8);
    o[2] = static_cast<char>(v);
    o += 3;
  }
  if ((bad & 0xC0u) != 0) return std::nullopt;

  if (tail == 2) {
    const std::uint32_t a = DECODE[in[full]], b = DECODE[in[full + 1]];
    // Of 12 bits only 8 are used, and the spare 4 must be zero, so one byte has one spelling: "TQ"
    // gives "M", while "TR" is refused.
    if (((a | b) & 0xC0u) != 0 || (b & 0x0Fu) != 0) return std::nullopt;
    o[0] = static_cast<char>((a << 2) | (b >> 4));
  } else if (tail == 3) {
    const std::uint32_t a = DECODE[in[full]], b = DECODE[in[full + 1]], c = DECODE[in[full + 2]];
    // Here 2 of 18 bits are spare: "TWE" gives "Ma", while "TWF" is refused.
    if (((a | b | c) & 0xC0u) != 0 || (c & 0x03u) != 0) return std::nullopt;
    o[0] = static_cast<char>((a << 2) | (b >> 4));
    o[1] = static_cast<char>(((b & 0x0Fu) << 4) | (c >> 2));
  }
  return out;
}

}  // namespace tessan::recognition
