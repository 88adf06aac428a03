// Strict unpadded base64url decoding.
#include "recognition/base64url.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "recognition/test_support.hpp"

namespace {

using tessan::recognition::decode_base64url;
using tessan::recognition::is_base64url_char;
using tessan::recognition::test::base64url;

struct DecodeCase {
  // Printed when the row fails, since the loop over the table gives no other sign of which row it
  // was.
  const char* name;
  // A std::string, not a C string, so that the "nul" row can carry a zero byte inside its four
  // characters.
  std::string input;
  // nullopt means the input must be refused; an empty string is a success with no bytes, so "" and
  // "Z" expect different results.
  std::optional<std::string> expected;
};

TEST(DecodeBase64url, Table) {
  const std::vector<DecodeCase> cases = {
      {"empty", "", std::string()},
      {"one full group", "Zm9v", "foo"},
      {"two chars give one byte", "Zg", "f"},
      {"three chars give two bytes", "Zm8", "fo"},
      {"full plus two", "Zm9vYg", "foob"},
      {"full plus three", "Zm9vYmE", "fooba"},
      {"two full groups", "Zm9vYmFy", "foobar"},
      {"url-safe minus and underscore", "-_-_", std::string("\xFB\xFF\xBF", 3)},
      {"all zero bits", "AAAA", std::string(3, '\0')},
      {"one char is invalid", "Z", std::nullopt},
      {"five chars are invalid", "Zm9vY", std::nullopt},
      {"padding is not accepted here", "Zg==", std::nullopt},
      {"padding inside", "Zm=v", std::nullopt},
      {"standard plus", "+m9v", std::nullopt},
      {"standard slash", "Zm/v", std::nullopt},
      {"space", "Zm 9v", std::nullopt},
      {"nul", std::string("Zm\0v", 4), std::nullopt},
      {"non-ascii", "Zm9\xC3", std::nullopt},
      {"leftover bits in a two-char tail", "Zh", std::nullopt},
      {"leftover bits in a three-char tail", "Zm9", std::nullopt},
      {"invalid char in the tail", "Zm9vZ.", std::nullopt},
      {"invalid char in an early group", "Zm.vZm9vZm9v", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_base64url(c.input), c.expected) << c.name;
  }
}

TEST(DecodeBase64url, Alphabet) {
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const bool expected = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                          (ch >= '0' && ch <= '9') || ch == '-' || ch == '_';
    EXPECT_EQ(is_base64url_char(ch), expected) << c;
    // The character sits third in a full group of four, whose 24 bits fill three bytes exactly, so
    // only the alphabet can decide the result.
    EXPECT_EQ(decode_base64url(std::string("AA") + ch + 'A').has_value(), expected) << c;
  }
}

// Only characters whose unused low bits are zero may end the input: 4 of 64 after one other
// character of a final group (4 unused bits), 16 of 64 after two (2 unused bits).
TEST(DecodeBase64url, LeftoverBitsMustBeZero) {
  // Ordered so that an index is also the character's six-bit value: 'A' is 0 and '_' is 63.
  static constexpr char ALPHABET[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  for (int v = 0; v < 64; ++v) {
    // Two characters hold 12 bits for one byte: v = 16 ('Q') passes, v = 17 ('R') leaves a set bit
    // and is refused.
    EXPECT_EQ(decode_base64url(std::string("Q") + ALPHABET[v]).has_value(), (v & 15) == 0) << v;
    // Three hold 18 bits for two bytes: v = 4 ('E') passes, v = 5 ('F') does not.
    EXPECT_EQ(decode_base64url(std::string("QQ") + ALPHABET[v]).has_value(), (v & 3) == 0) << v;
    EXPECT_TRUE(decode_base64url(std::string("QQQ") + ALPHABET[v]).has_value()) << v;
  }
}

TEST(DecodeBase64url, RoundTripsRandomBytes) {
  // The fixed seed gives the same bytes on every run, so a failing length can be reproduced.
  std::mt19937 rng(12345);
  // Consecutive lengths pass through every remainder modulo 3, so full, two-character and
  // three-character final groups all occur.
  for (std::size_t len = 0; len < 300; ++len) {
    std::string bytes(len, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng());
    EXPECT_EQ(decode_base64url(base64url(bytes)), bytes) << len;
  }
}

}  // namespace
