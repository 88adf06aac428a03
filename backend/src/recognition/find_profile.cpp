// Profile recognition in text: import links first, then the whole text.
#include "recognition/find_profile.hpp"

#include <array>
#include <cstring>

#include "base/base64.hpp"
#include "base/text.hpp"
#include "recognition/json_check.hpp"

namespace tessan::recognition {
namespace {

// Characters that may belong to a link payload: the base64url alphabet and '='.
constexpr std::array<bool, 256> make_payload_table() {
  std::array<bool, 256> table{};
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  table['-'] = true;
  table['_'] = true;
  table['='] = true;
  return table;
}

constexpr std::array<bool, 256> PAYLOAD_CHAR = make_payload_table();

// The prefix holds one ':' only, at this offset; ':' is far rarer than 't' in prose, in base64
// and in most JSON, so the search runs memchr on it and compares the prefix around each hit.
constexpr std::size_t ANCHOR = 7;
static_assert(IMPORT_LINK_PREFIX[ANCHOR] == ':' &&
              IMPORT_LINK_PREFIX.find(':') == IMPORT_LINK_PREFIX.rfind(':'));

}  // namespace

// Every occurrence of the prefix has its only ':' at offset ANCHOR, so visiting the ':' of the
// text in order visits the candidate starts in order, and the first match is the first one.
std::size_t find_import_prefix(std::string_view s) {
  constexpr std::size_t n = IMPORT_LINK_PREFIX.size();
  if (s.size() < n) return std::string_view::npos;
  const char* const base = s.data();
  const char* p = base + ANCHOR;
  const char* const last = base + (s.size() - n) + ANCHOR;  // last possible anchor position
  while (p <= last) {
    const void* hit = std::memchr(p, ':', static_cast<std::size_t>(last - p) + 1);
    if (hit == nullptr) return std::string_view::npos;
    const char* const start = static_cast<const char*>(hit) - ANCHOR;
    if (std::memcmp(start, IMPORT_LINK_PREFIX.data(), n) == 0) {
      return static_cast<std::size_t>(start - base);
    }
    p = static_cast<const char*>(hit) + 1;
  }
  return std::string_view::npos;
}

namespace {

// Length of the longest run of payload characters at the start of `rest`.
std::size_t payload_length(std::string_view rest) {
  std::size_t n = 0;
  while (n < rest.size() && PAYLOAD_CHAR[static_cast<unsigned char>(rest[n])]) ++n;
  return n;
}

// The profile carried by one link payload (trailing '=' included), or nothing.
std::optional<std::string> profile_of_payload(std::string_view payload) {
  while (!payload.empty() && payload.back() == '=') payload.remove_suffix(1);
  // Checked before any decoding, so an oversized link costs only the scan.
  if (payload.empty() || payload.size() > MAX_LINK_PAYLOAD) return std::nullopt;
  const std::optional<std::string> decoded = base64::decode(payload, base64::URL_SAFE_UNPADDED);
  if (!decoded || !text::is_valid_utf8(*decoded)) return std::nullopt;
  return json_profile(*decoded);
}

}  // namespace

std::optional<std::string> json_profile(std::string_view candidate) {
  const std::string_view trimmed = text::trim_white_space(candidate);
  if (trimmed.empty() || trimmed.size() > MAX_PROFILE_BYTES || trimmed.front() != '{') {
    return std::nullopt;
  }
  // json_check also refuses malformed UTF-8 inside strings, so any bytes are safe here.
  if (!is_json_object(trimmed)) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> find_profile(std::string_view text) {
  std::string_view rest = text;
  for (;;) {
    const std::size_t at = find_import_prefix(rest);
    if (at == std::string_view::npos) break;
    // The next search resumes right after this prefix, not after its payload.
    rest.remove_prefix(at + IMPORT_LINK_PREFIX.size());
    if (auto profile = profile_of_payload(rest.substr(0, payload_length(rest)))) return profile;
  }
  return json_profile(text);
}

}  // namespace tessan::recognition
