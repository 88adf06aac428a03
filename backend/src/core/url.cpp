// Basic URL parsing and serialising for non-special schemes, after the WHATWG URL Standard.
#include "core/url.hpp"

#include <cstdint>
#include <vector>

#include "base/ascii.hpp"
#include "base/text.hpp"
#include "core/percent_encoding.hpp"
#include "core/url_host.hpp"

namespace tessan::core {
namespace {

using ascii::is_alpha;
using ascii::is_digit;
using ascii::to_lower;

// Compared in lower case only, so the caller must pass a scheme that is already lowered, as
// parse_url does while it reads one.
bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// The dot of a path segment may also come as %2e in either case. Escapes are never decoded
// elsewhere, so these spellings have to be matched as text.
bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_double_dot(std::string_view s) {
  if (s.size() == 2) return s == "..";
  std::string lower(s);
  for (auto& c : lower) c = to_lower(c);
  return lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// The parts as parse_url collects them, already percent-encoded, so serialize only joins them. An
// absent optional differs from an empty one: "a:b?" has an empty query and keeps its '?', "a:b"
// has none. Either `opaque` or `path` is used, as `opaque_path` says.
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
    // Appended in two steps: GCC 12 misreads "literal" + a temporary string (its bug 105329).
    if (url.port) out.append(":").append(std::to_string(*url.port));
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

// Walks the cleaned text once with the index `p`: scheme, then opaque path or authority and path,
// then query and fragment. Each step leaves `p` on the delimiter that the next one tests for.
std::optional<ParsedUrl> parse_url(std::string_view raw) {
  // Checked first because later steps encode byte by byte and would turn broken sequences into
  // escapes without noticing.
  if (!text::is_valid_utf8(raw)) return std::nullopt;
  while (!raw.empty() && is_c0_control_or_space(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && is_c0_control_or_space(raw.back())) raw.remove_suffix(1);
  std::string in;
  in.reserve(raw.size());
  for (const char c : raw) {
    // Tabs and line breaks are dropped wherever they stand, even inside the scheme, so every later
    // test sees the text without them.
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
  if (p >= in.size() || in[p] != ':') return std::nullopt;
  ++p;
  // Returns before anything after the colon is looked at, so a special scheme is reported even if
  // the rest would not parse.
  if (is_special_scheme(url.scheme)) return ParsedUrl{url.scheme, ""};

  const auto rest = [&] { return std::string_view(in).substr(p); };

  if (rest().empty() || rest().front() != '/') {
    // Opaque path, up to the query or fragment.
    url.opaque_path = true;
    while (p < in.size() && in[p] != '?' && in[p] != '#') {
      const char c = in[p];
      if (c == ' ') {
        // Only the last space before a '?' or '#' is encoded: "a:b  ?q" gives "b %20". Spaces at
        // the very end of the input were trimmed above.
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
      // The first colon splits name from password and later ones are encoded: "u:p:q" gives the
      // name "u" and the password "p%3Aq".
      if (colon == std::string_view::npos) {
        encode_part(url.username, userinfo);
      } else {
        encode_part(url.username, userinfo.substr(0, colon));
        encode_part(url.password, userinfo.substr(colon + 1));
      }
    }
    // Host, then an optional port after a ':' outside brackets.
    std::size_t host_end = authority.size();
    // Colons inside brackets belong to an IPv6 address: in "[::1]:80" the host ends at the colon
    // after ']'.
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
        // Tested after each digit, so a long run of digits is refused before `port` can overflow.
        // Leading zeros vanish: "0080" is port 80.
        if (port > 65535) return std::nullopt;
      }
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
          // Dot segments are resolved as they are completed: "/a/../b" leaves just "b", and going
          // up from an empty path does nothing. When one ends the path, an empty segment keeps the
          // trailing slash, so "/a/.." becomes "/" and "/a/." becomes "/a/".
          if (is_double_dot(buffer)) {
            if (!url.path.empty()) url.path.pop_back();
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
        // '%' is not in the set, so escapes already in the input stay as they are and are not
        // encoded twice.
        append_encoded(buffer, std::string_view(&in[p], 1), in_path_set);
        ++p;
      }
    }
  }
  if (p < in.size() && in[p] == '?') {
    ++p;
    const std::size_t end = in.find('#', p);
    // Set even when nothing follows the '?', so that serialize still writes it.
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
