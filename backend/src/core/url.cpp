// Basic URL parsing and serialising for non-special schemes, after the WHATWG URL Standard.
#include "core/url.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include "base/ascii.hpp"
#include "base/text.hpp"

namespace tessan::core {
namespace {

using ascii::hex_value;
using ascii::is_alpha;
using ascii::is_digit;
using ascii::to_lower;
// Checks a URL and writes it back in one normalised form. parse_url cleans the input, then moves a
// single index through scheme, authority, path, query and fragment, filling a Url whose parts are
// stored already percent-encoded; serialize only joins them. Each stage after the scheme leaves
// the index on the delimiter the next one tests, so their order matters. A special scheme returns
// early, with the scheme and an empty text. A failed check gives nullopt, not a partial result.
constexpr auto is_hex = ascii::is_hex_digit;

// Compares exact lowercase, so it relies on parse_url having lowercased the scheme.
bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// Percent-encode sets, applied byte by byte: every byte of a non-ASCII character is above 0x7E
// and therefore in every set.
bool in_c0_control_set(unsigned char b) { return b < 0x20 || b > 0x7E; }
// '#' is left as it is: a fragment runs to the end of the input, so `#a#b` keeps its second '#'.
bool in_fragment_set(unsigned char b) {
  return in_c0_control_set(b) || b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
}
// Not a superset of the fragment set: it adds '#', which would start the fragment, but lets '`'
// through.
bool in_query_set(unsigned char b) {
  return in_c0_control_set(b) || b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
}
bool in_path_set(unsigned char b) {
  return in_query_set(b) || b == '?' || b == '^' || b == '`' || b == '{' || b == '}';
}
// The range '[' to ']' also covers the backslash between them. Encoding ':', '/' and '@' keeps the
// written user info from splitting elsewhere when parsed again: a password `b:c` becomes `b%3Ac`.
bool in_userinfo_set(unsigned char b) {
  return in_path_set(b) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' ||
         (b >= '[' && b <= ']') || b == '|';
}

// '%' is in none of the sets, so escapes already in the input are neither decoded nor encoded
// twice: `%41` stays `%41`.
template <class Set>
void append_encoded(std::string& out, std::string_view in, Set in_set) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  for (const char ch : in) {
    // char may be signed; without the cast a byte such as 0xC3 could be negative, and the set
    // tests and the shift below would go wrong.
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

// '%' is not listed, so an opaque host may carry percent escapes.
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

// Fills the pieces from the left as they are read, then moves those that followed a `::` to the
// right end. Takes the text without its brackets.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  // Index of the first piece after the `::`. Passing it advances `piece` too, so a `::` stands for
  // at least one zero piece.
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Gives '\0' past the end, so looking ahead needs no bounds check of its own.
  const auto at = [&](std::size_t i) { return i < in.size() ? in[i] : '\0'; };
  const auto eof = [&] { return p >= in.size(); };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (!eof()) {
    // A ninth piece would be written past the end of the array.
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // Stops at four digits, so a piece fits 16 bits; a fifth digit is then refused below as
    // neither ':' nor the end.
    while (length < 4 && !eof() && is_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (!eof() && at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex are the first decimal number of an IPv4 tail, so go back and
      // read them again.
      p -= length;
      // The IPv4 tail fills two pieces, so it can start at piece 6 at the latest.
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
          // -1 means no digit yet, which tells a lone zero from a leading one: `0` is accepted,
          // `01` is not.
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two numbers share a piece: `192.168` gives 192 * 256 + 168 = 0xC0A8.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (!eof() && at(p) == ':') {
      ++p;
      // A single ':' must be followed by something: `1:` fails here, while `1::` goes on to the
      // compression branch.
      if (eof()) return std::nullopt;
    } else if (!eof()) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    // Moves the pieces after the gap to the end, last one first. For `1::2:3`, compress is 2 and
    // swaps is 2: index 3 swaps with 7, then 2 with 6, giving 1:0:0:0:0:0:2:3.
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
    // best_len starts at 1, so a lone zero piece is never compressed, and the strict comparison
    // keeps the first of equal runs.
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
      // Past the start, the piece before has already written one ':', so one more completes the
      // `::`, as in `1::1`.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    unsigned v = address[i];
    do {
      piece.insert(piece.begin(), HEX[v & 0xF]);
      v >>= 4;
    } while (v != 0);
    out += piece;
    if (i != 7) out += ':';
  }
  return out + "]";
}

// Host parsing for a non-special URL: an IPv6 address in brackets, or an opaque host.
std::optional<std::string> parse_host(std::string_view in) {
  // An address is written back from its parsed value, so different spellings of it come out the
  // same. An opaque host keeps its letter case.
  if (!in.empty() && in.front() == '[') {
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

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
// Sees the segment after encoding, which leaves '%' alone, so escaped dots still count: `.%2E` is
// a double dot.
bool is_double_dot(std::string_view s) {
  if (s.size() == 2) return s == "..";
  std::string lower(s);
  for (auto& c : lower) c = to_lower(c);
  return lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  bool opaque_path = false;
  std::string opaque;
  std::vector<std::string> path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

std::string serialize(const Url& url) {
  std::string out = url.scheme + ":";
  if (url.host) {
    out += "//";
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) out += ":" + url.password;
      out += "@";
    }
    out += *url.host;
    if (url.port) out += ":" + std::to_string(*url.port);
  }
  if (url.opaque_path) {
    out += url.opaque;
  } else {
    if (!url.host && url.path.size() > 1 && url.path.front().empty()) out += "/.";
    for (const auto& segment : url.path) out += "/" + segment;
  }
  if (url.query) out += "?" + *url.query;
  if (url.fragment) out += "#" + *url.fragment;
  return out;
}

bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view raw) {
  if (!text::is_valid_utf8(raw)) return std::nullopt;
  while (!raw.empty() && is_c0_control_or_space(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && is_c0_control_or_space(raw.back())) raw.remove_suffix(1);
  std::string in;
  in.reserve(raw.size());
  // Tabs and line breaks are dropped wherever they stand, before the scheme is read, so `fo\to:`
  // has the scheme `foo`.
  for (const char c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') in += c;
  }

  Url url;
  std::size_t p = 0;
  // Scheme.
  if (in.empty() || !is_alpha(in[0])) return std::nullopt;
  while (p < in.size() &&
         (is_alpha(in[p]) || is_digit(in[p]) || in[p] == '+' || in[p] == '-' || in[p] == '.')) {
    url.scheme += to_lower(in[p]);
    ++p;
  }
  // There is no base URL to resolve against, so text without a scheme is refused.
  if (p >= in.size() || in[p] != ':') return std::nullopt;
  ++p;
  // Nothing after the colon has been checked for these schemes.
  if (is_special_scheme(url.scheme)) return ParsedUrl{url.scheme, ""};

  const auto rest = [&] { return std::string_view(in).substr(p); };

  if (rest().empty() || rest().front() != '/') {
    // Opaque path, up to the query or fragment.
    url.opaque_path = true;
    while (p < in.size() && in[p] != '?' && in[p] != '#') {
      const char c = in[p];
      if (c == ' ') {
        // Only the space right before '?' or '#' is encoded; spaces at the very end were trimmed
        // above.
        const char next = p + 1 < in.size() ? in[p + 1] : '\0';
        url.opaque += (next == '?' || next == '#') ? "%20" : " ";
      } else {
        append_encoded(url.opaque, std::string_view(&in[p], 1), in_c0_control_set);
      }
      ++p;
    }
  } else if (rest().size() >= 2 && rest()[1] == '/') {
    // Authority: user info, host and port, up to the path, query or fragment.
    p += 2;
    // The authority is cut off before looking for '@', so one in the path or query is not taken
    // for user info.
    const std::size_t end = in.find_first_of("/?#", p);
    std::string_view authority =
        std::string_view(in).substr(p, end == std::string::npos ? std::string::npos : end - p);
    p = end == std::string::npos ? in.size() : end;
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      authority.remove_prefix(at + 1);
      if (authority.empty()) return std::nullopt;
      // Every '@' but the last belongs to the user info, encoded as %40.
      const std::size_t colon = userinfo.find(':');
      const auto encode_part = [](std::string& out, std::string_view part) {
        append_encoded(out, part, in_userinfo_set);
      };
      if (colon == std::string_view::npos) {
        encode_part(url.username, userinfo);
      } else {
        // The first ':' splits name from password; later ones belong to the password.
        encode_part(url.username, userinfo.substr(0, colon));
        encode_part(url.password, userinfo.substr(colon + 1));
      }
    }
    // Host, then an optional port after a ':' outside brackets.
    std::size_t host_end = authority.size();
    // The colons inside an IPv6 address must not be taken for the start of the port.
    bool inside_brackets = false;
    for (std::size_t i = 0; i < authority.size(); ++i) {
      if (authority[i] == '[') inside_brackets = true;
      if (authority[i] == ']') inside_brackets = false;
      if (authority[i] == ':' && !inside_brackets) {
        host_end = i;
        break;
      }
    }
    const std::string_view host_text = authority.substr(0, host_end);
    if (host_end < authority.size() && host_text.empty()) return std::nullopt;
    auto host = parse_host(host_text);
    if (!host) return std::nullopt;
    url.host = std::move(*host);
    if (host_end < authority.size()) {
      const std::string_view port_text = authority.substr(host_end + 1);
      unsigned long port = 0;
      for (const char c : port_text) {
        if (!is_digit(c)) return std::nullopt;
        port = port * 10 + static_cast<unsigned long>(c - '0');
        // Checked at each digit, so a long run of digits cannot overflow `port`.
        if (port > 65535) return std::nullopt;
      }
      // `h:` counts as having no port, and leading zeros are lost: `h:0080` is written as `h:80`.
      if (!port_text.empty()) url.port = static_cast<std::uint16_t>(port);
    }
    // Path start: a path begins with '/' here, or there is none.
  }

  if (!url.opaque_path) {
    // Path segments, up to the query or fragment.
    if (p < in.size() && in[p] == '/') {
      ++p;
      std::string buffer;
      for (;;) {
        const bool end = p >= in.size() || in[p] == '?' || in[p] == '#';
        if (end || in[p] == '/') {
          const bool slash = !end;
          if (is_double_dot(buffer)) {
            if (!url.path.empty()) url.path.pop_back();
            // A dot segment at the end leaves an empty segment, which keeps the trailing slash:
            // `/a/b/..` becomes `/a/`.
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer)) {
            if (!slash) url.path.emplace_back();
          } else {
            url.path.push_back(buffer);
          }
          buffer.clear();
          if (end) break;
          ++p;
          continue;
        }
        append_encoded(buffer, std::string_view(&in[p], 1), in_path_set);
        ++p;
      }
    }
  }
  if (p < in.size() && in[p] == '?') {
    ++p;
    // A '?' within the query is ordinary text; only '#' ends it.
    const std::size_t end = in.find('#', p);
    url.query.emplace();
    append_encoded(
        *url.query,
        std::string_view(in).substr(p, end == std::string::npos ? std::string::npos : end - p),
        in_query_set);
    p = end == std::string::npos ? in.size() : end;
  }
  if (p < in.size() && in[p] == '#') {
    ++p;
    url.fragment.emplace();
    append_encoded(*url.fragment, std::string_view(in).substr(p), in_fragment_set);
  }
  return ParsedUrl{url.scheme, serialize(url)};
}

}  // namespace tessan::core
