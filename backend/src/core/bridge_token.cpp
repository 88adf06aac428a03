// The page bridge's secret: made from the system's random source, compared in constant time.
#include "core/bridge_token.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace tessan::core {

// Draws random bytes until the buffer is full, spells them as hex for the token, and later checks
// a presented value against that token.
long system_random(unsigned char* into, std::size_t size) { return getrandom(into, size, 0); }

Result<std::string> make_bridge_token(const RandomSource& source) {
  unsigned char bytes[TOKEN_BYTES];
  std::size_t filled = 0;
  int error = 0;
  for (int tries = 0; filled < sizeof bytes; ++tries) {
    if (tries == MAX_RANDOM_TRIES) {
      return fail("no random bytes for the page bridge: " +
                  std::string(error != 0 ? std::strerror(error) : "the source gave none"));
    }
    // Cleared before each call, so a source that returns 0 without setting errno is not reported
    // with a stale error.
    errno = 0;
    const long got = source(bytes + filled, sizeof bytes - filled);
    if (got > 0) {
      // Capped at the space left: a source claiming 20 bytes when 16 were asked for cannot push
      // `filled` past the buffer.
      filled += static_cast<std::size_t>(got) < sizeof bytes - filled
                    ? static_cast<std::size_t>(got)
                    : sizeof bytes - filled;
    } else {
      error = errno;
    }
  }
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    token += DIGITS[byte >> 4];
    token += DIGITS[byte & 0x0f];
  }
  return token;
}

bool same_token(std::string_view given, std::string_view token) {
  if (token.empty()) return false;
  // Unequal lengths must count by themselves, because the index below wraps: "abab" would
  // otherwise match the token "ab".
  unsigned char differ = given.size() == token.size() ? 0 : 1;
  for (std::size_t i = 0; i < given.size(); ++i) {
    differ |= static_cast<unsigned char>(given[i] ^ token[i % token.size()]);
  }
  return differ == 0;
}

}  // namespace tessan::core
