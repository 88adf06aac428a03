// Host parsing for non-special URLs: IPv6 addresses read and written back compressed, and opaque
// hosts checked for forbidden code points and percent-encoded.
#include "core/url_host.hpp"

#include <array>
#include <cstdint>

#include "base/ascii.hpp"
#include "core/percent_encoding.hpp"

namespace tessan::core {
namespace {

using ascii::hex_value;
using ascii::is_digit;
constexpr auto is_hex = ascii::is_hex_digit;

// Characters that make an opaque host invalid. '%' is not among them, so escapes pass through;
// other control characters are let by here and encoded in parse_host.
bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Reads the text between the brackets into eight 16-bit pieces, or returns nothing if it is
// malformed. `piece` is the next index to fill and `compress` the index just after the zero piece
// that "::" stands for, if there was one.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Reads past the end give '\0', which matches no tested character, so looking ahead needs no
  // bounds check.
  const auto at = [&](std::size_t i) { return i < in.size() ? in[i] : '\0'; };
  const auto eof = [&] { return p >= in.size(); };
  if (at(p) == ':') {
    // A leading colon is valid only as half of "::".
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (!eof()) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" would leave the lengths of both zero runs undecided.
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four digits, so the value fits 16 bits; a fifth one is refused below as an
    // unexpected character.
    while (length < 4 && !eof() && is_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (!eof() && at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex were the first decimal number of an IPv4 tail, so step back
      // and read them again as decimal.
      p -= length;
      // The tail fills two pieces, so it can start at index 6 at the latest.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (!eof()) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (eof() || !is_digit(at(p))) return std::nullopt;
        while (!eof() && is_digit(at(p))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            // A leading zero is refused: "0" is a valid number, "01" is not.
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (!eof() && at(p) == ':') {
      ++p;
      // A single colon at the end is refused, but in "1::" the second colon is still unread here
      // and the next round takes it.
      if (eof()) return std::nullopt;
    } else if (!eof()) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the pieces read after "::" to the end, last one first, leaving zeros behind. For
    // "1::2", `compress` is 2 and `piece` 3, so one swap takes the 2 from index 2 to index 7.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  int best_start = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      // Past the start, the piece before has already written one colon, so one more completes the
      // "::".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    unsigned v = address[i];
    // Runs at least once, so a zero piece outside the compressed run is written as "0".
    do {
      piece.insert(piece.begin(), HEX[v & 0xF]);
      v >>= 4;
    } while (v != 0);
    out += piece;
    if (i != 7) out += ':';
  }
  return out + "]";
}

}  // namespace

std::optional<std::string> parse_host(std::string_view in) {
  if (!in.empty() && in.front() == '[') {
    // Since '[' is not ']', a lone "[" fails here too, and the length minus two below cannot wrap
    // around.
    if (in.back() != ']') return std::nullopt;
    auto address = parse_ipv6(in.substr(1, in.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  for (const char c : in) {
    if (is_forbidden_host_code_point(c)) return std::nullopt;
  }
  std::string out;
  append_encoded(out, in, in_c0_control_set);
  return out;
}

}  // namespace tessan::core
