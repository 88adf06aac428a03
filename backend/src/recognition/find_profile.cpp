// Profile recognition in text: import links first, then the whole text.
#include "recognition/find_profile.hpp"

#include <string.h>

#include <array>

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

// How much of a text one prefix search looks at.
constexpr std::size_t PREFIX_SEARCH_WINDOW = std::size_t{64} << 10;

}  // namespace

// memmem looks for the whole prefix at once (glibc's two-way search for a needle this long): it
// never stops at a byte the prefix merely shares, so a text of ':' or of 't' costs one pass. It is
// given a window at a time, each reaching a prefix's length past the next, so that a text with a
// prefix every kilobyte costs no more: sanitizers check the whole span memmem is given on every
// call, which would cost the square of the text's length.
std::size_t find_import_prefix(std::string_view text) {
  for (std::size_t start = 0; start < text.size(); start += PREFIX_SEARCH_WINDOW) {
    const std::string_view window =
        text.substr(start, PREFIX_SEARCH_WINDOW + IMPORT_LINK_PREFIX.size() - 1);
    const void* hit = ::memmem(window.data(), window.size(), IMPORT_LINK_PREFIX.data(),
                               IMPORT_LINK_PREFIX.size());
    if (hit != nullptr)
      return static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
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
