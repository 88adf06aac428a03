// Strict RFC 8259 syntax check as a loop over an explicit one-bit-per-level stack.
#include "recognition/json_check.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "base/text.hpp"

namespace tessan::recognition {
namespace {

using byte = unsigned char;

constexpr std::uint64_t ONES = 0x0101010101010101ull;
constexpr std::uint64_t HIGHS = 0x8080808080808080ull;

// Non-zero when some byte of the word is zero (may also flag bytes above a zero byte).
constexpr std::uint64_t has_zero_byte(std::uint64_t w) { return (w - ONES) & ~w & HIGHS; }

// Non-zero when some byte of the 8 at `p` needs a closer look inside a string: '"', '\\', a
// control character below 0x20, and with `non_ascii` also a byte above 0x7F.
inline std::uint64_t string_attention(const byte* p, bool non_ascii) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, 8);
  const std::uint64_t below_space = (w - 0x20 * ONES) & ~w;
  return (below_space | has_zero_byte(w ^ ('"' * ONES)) | has_zero_byte(w ^ ('\\' * ONES)) |
          (non_ascii ? w : 0)) &
         HIGHS;
}

constexpr bool is_json_white_space(byte c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

constexpr bool is_digit(byte c) { return ascii::is_digit(static_cast<char>(c)); }
constexpr bool is_hex_digit(byte c) { return ascii::is_hex_digit(static_cast<char>(c)); }

inline void skip_white_space(const byte*& p, const byte* end) {
  while (p < end && is_json_white_space(*p)) ++p;
}

// `p` is at a backslash inside a string; on success it ends just after the escape.
inline bool scan_escape(const byte*& p, const byte* end) {
  if (end - p < 2) return false;
  switch (p[1]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      p += 2;
      return true;
    case 'u':
      // Any four hex digits: the grammar accepts lone surrogates such as \uD800.
      if (end - p < 6 || !is_hex_digit(p[2]) || !is_hex_digit(p[3]) || !is_hex_digit(p[4]) ||
          !is_hex_digit(p[5])) {
        return false;
      }
      p += 6;
      return true;
    default:
      return false;
  }
}

bool is_utf8(const byte* begin, const byte* end) {
  return text::is_valid_utf8(
      {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)});
}

// The rest of a string from its first non-ASCII byte at `p`. Each run of bytes up to the next
// escape or the closing quote is checked as UTF-8 in one go: no multi-byte character holds an
// ASCII byte, so ending runs there splits no character.
bool scan_non_ascii_string(const byte*& p, const byte* end) {
  const byte* run = p;
  for (;;) {
    while (end - p >= 8 && string_attention(p, false) == 0) p += 8;
    if (p >= end) return false;
    const byte c = *p;
    if (c == '"' || c == '\\') {
      if (!is_utf8(run, p)) return false;
      if (c == '"') {
        ++p;
        return true;
      }
      if (!scan_escape(p, end)) return false;
      run = p;
    } else if (c < 0x20) {
      return false;
    } else {
      ++p;
    }
  }
}

// `p` is at the opening quote; on success it ends just after the closing quote. Strings of ASCII
// alone, nearly every one in a profile, never leave this loop; at the first other byte the rest of
// the string goes to the loop that checks UTF-8.
bool scan_string(const byte*& p, const byte* end) {
  ++p;
  for (;;) {
    while (end - p >= 8 && string_attention(p, true) == 0) p += 8;
    if (p >= end) return false;
    const byte c = *p;
    if (c == '"') {
      ++p;
      return true;
    }
    if (c == '\\') {
      if (!scan_escape(p, end)) return false;
    } else if (c < 0x20) {
      return false;
    } else if (c < 0x80) {
      ++p;
    } else {
      return scan_non_ascii_string(p, end);
    }
  }
}

// number = [ minus ] int [ frac ] [ exp ]; what follows is checked by the caller.
bool scan_number(const byte*& p, const byte* end) {
  if (*p == '-') ++p;
  if (p == end) return false;
  if (*p == '0') {
    ++p;
  } else if (*p >= '1' && *p <= '9') {
    ++p;
    while (p < end && is_digit(*p)) ++p;
  } else {
    return false;
  }
  if (p < end && *p == '.') {
    ++p;
    if (p == end || !is_digit(*p)) return false;
    while (p < end && is_digit(*p)) ++p;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !is_digit(*p)) return false;
    while (p < end && is_digit(*p)) ++p;
  }
  return true;
}

bool scan_literal(const byte*& p, const byte* end, std::string_view word) {
  if (static_cast<std::size_t>(end - p) < word.size() ||
      std::memcmp(p, word.data(), word.size()) != 0) {
    return false;
  }
  p += word.size();
  return true;
}

// One bit per open level: 1 for an object, 0 for an array. The first 256 levels live inline.
class level_stack {
 public:
  level_stack() = default;
  level_stack(const level_stack&) = delete;
  level_stack& operator=(const level_stack&) = delete;

  void set(std::size_t level, bool object) {
    const std::size_t w = level / 64;
    if (w >= capacity_) grow(w + 1);
    const std::uint64_t bit = std::uint64_t{1} << (level % 64);
    words_[w] = object ? (words_[w] | bit) : (words_[w] & ~bit);
  }
  bool is_object(std::size_t level) const { return (words_[level / 64] >> (level % 64)) & 1u; }

 private:
  void grow(std::size_t needed) {
    std::vector<std::uint64_t> bigger(std::max(needed, capacity_ * 2), 0);
    std::memcpy(bigger.data(), words_, capacity_ * sizeof(std::uint64_t));
    heap_ = std::move(bigger);
    words_ = heap_.data();
    capacity_ = heap_.size();
  }

  std::uint64_t inline_[4] = {};
  std::vector<std::uint64_t> heap_;
  std::uint64_t* words_ = inline_;
  std::size_t capacity_ = 4;
};

JsonKind kind_of_first_byte(byte c) {
  switch (c) {
    case '{':
      return JsonKind::object;
    case '[':
      return JsonKind::array;
    case '"':
      return JsonKind::string;
    case 't':
    case 'f':
      return JsonKind::boolean;
    case 'n':
      return JsonKind::null;
    default:
      return JsonKind::number;
  }
}

}  // namespace

JsonCheckResult json_check(std::string_view text, std::size_t max_depth) {
  const auto* p = reinterpret_cast<const byte*>(text.data());
  const byte* const end = p + text.size();
  constexpr JsonCheckResult INVALID{};

  level_stack levels;
  std::size_t depth = 0;

  skip_white_space(p, end);
  if (p == end) return INVALID;
  const JsonKind top = kind_of_first_byte(*p);

  enum class Expect { value, key, after_value } state = Expect::value;
  for (;;) {
    switch (state) {
      case Expect::value:  // white space before the value is already skipped
        if (p == end) return INVALID;
        switch (*p) {
          case '{':
            if (depth == max_depth) return INVALID;
            levels.set(depth++, true);
            ++p;
            skip_white_space(p, end);
            if (p < end && *p == '}') {
              ++p;
              --depth;
              state = Expect::after_value;
            } else {
              state = Expect::key;
            }
            break;
          case '[':
            if (depth == max_depth) return INVALID;
            levels.set(depth++, false);
            ++p;
            skip_white_space(p, end);
            if (p < end && *p == ']') {
              ++p;
              --depth;
              state = Expect::after_value;
            }  // else a value follows: the state stays
            break;
          case '"':
            if (!scan_string(p, end)) return INVALID;
            state = Expect::after_value;
            break;
          case 't':
            if (!scan_literal(p, end, "true")) return INVALID;
            state = Expect::after_value;
            break;
          case 'f':
            if (!scan_literal(p, end, "false")) return INVALID;
            state = Expect::after_value;
            break;
          case 'n':
            if (!scan_literal(p, end, "null")) return INVALID;
            state = Expect::after_value;
            break;
          default:
            if (*p != '-' && !is_digit(*p)) return INVALID;
            if (!scan_number(p, end)) return INVALID;
            state = Expect::after_value;
            break;
        }
        break;

      case Expect::key:  // white space before the key is already skipped
        if (p == end || *p != '"' || !scan_string(p, end)) return INVALID;
        skip_white_space(p, end);
        if (p == end || *p != ':') return INVALID;
        ++p;
        skip_white_space(p, end);
        state = Expect::value;
        break;

      case Expect::after_value:
        skip_white_space(p, end);
        if (depth == 0) return p == end ? JsonCheckResult{true, top} : INVALID;
        if (p == end) return INVALID;
        if (*p == ',') {
          ++p;
          skip_white_space(p, end);
          state = levels.is_object(depth - 1) ? Expect::key : Expect::value;
        } else if (*p == static_cast<byte>(levels.is_object(depth - 1) ? '}' : ']')) {
          ++p;
          --depth;
        } else {
          return INVALID;
        }
        break;
    }
  }
}

}  // namespace tessan::recognition
