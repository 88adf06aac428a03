// Strict base64 decoding under both policies: URL-safe unpadded (import link payloads) and standard
// padded (picture data).
#include "base/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/base64_encoding.hpp"

namespace {

using tessan::base64::decode;
using tessan::base64::STANDARD_PADDED;
using tessan::base64::URL_SAFE_UNPADDED;

// Compared as an optional, so refusal (no value) stays distinct from success with no bytes: the
// text "" decodes to an engaged empty string under both policies.
constexpr std::nullopt_t REFUSED = std::nullopt;

// One text and what each policy makes of it.
struct DecodeCase {
  const char* name;
  // A std::string rather than a C string, because the NUL case must carry its length of 4 past the
  // embedded zero byte.
  std::string text;
  std::optional<std::string> url_safe_unpadded;
  std::optional<std::string> standard_padded;
};

// Each text goes through both policies, so a row also shows what the other policy makes of it.
// Whole groups of common characters read alike under both; short final groups, padding and the
// last two alphabet characters tell them apart.
TEST(Base64, EachPolicyAcceptsOnlyItsCanonicalText) {
  // Worked row: Z is 25 (011001) and g is 32 (100000), so "Zg" gives 01100110, the letter f, with
  // 0000 left over. In "Zh" the h is 33, which leaves 0001, and the text is refused with or
  // without padding.
  const std::vector<DecodeCase> cases = {
      {"empty", "", "", ""},
      {"one full group", "Zm9v", "foo", "foo"},
      {"two full groups", "Zm9vYmFy", "foobar", "foobar"},
      {"all zero bits", "AAAA", std::string(3, '\0'), std::string(3, '\0')},
      {"two characters give one byte", "Zg", "f", REFUSED},
      {"three characters give two bytes", "Zm8", "fo", REFUSED},
      {"full group and two", "Zm9vYg", "foob", REFUSED},
      {"full group and three", "Zm9vYmE", "fooba", REFUSED},
      {"padded group of two", "Zg==", REFUSED, "f"},
      {"padded group of three", "Zm8=", REFUSED, "fo"},
      {"full group and a padded one", "Zm9vYmE=", REFUSED, "fooba"},
      {"URL-safe characters", "-_-_", std::string("\xFB\xFF\xBF"), REFUSED},
      {"standard characters", "+/+/", REFUSED, std::string("\xFB\xFF\xBF")},
      {"one character", "Z", REFUSED, REFUSED},
      {"full group and one", "Zm9vY", REFUSED, REFUSED},
      {"too little padding", "Zg=", REFUSED, REFUSED},
      {"too much padding", "Zg===", REFUSED, REFUSED},
      {"three padding characters", "Z===", REFUSED, REFUSED},
      {"padding alone", "====", REFUSED, REFUSED},
      {"padding inside", "Zm=v", REFUSED, REFUSED},
      {"padded group before another", "Zg==Zg==", REFUSED, REFUSED},
      {"leftover bits after two", "Zh", REFUSED, REFUSED},
      {"leftover bits after two, padded", "Zh==", REFUSED, REFUSED},
      {"leftover bits after three", "Zm9", REFUSED, REFUSED},
      {"leftover bits after three, padded", "Zm9=", REFUSED, REFUSED},
      {"space inside", "Zm 9v", REFUSED, REFUSED},
      {"line break inside", "Zm9v\nZm9v", REFUSED, REFUSED},
      {"line break at the end", "Zm9v\n", REFUSED, REFUSED},
      {"NUL", std::string("Zm\0v", 4), REFUSED, REFUSED},
      {"non-ASCII byte", "Zm9\xC3", REFUSED, REFUSED},
      {"bad character in the last group", "Zm9vZ.", REFUSED, REFUSED},
      {"bad character in an early group", "Zm.vZm9vZm9v", REFUSED, REFUSED},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.text, URL_SAFE_UNPADDED), c.url_safe_unpadded) << c.name;
    EXPECT_EQ(decode(c.text, STANDARD_PADDED), c.standard_padded) << c.name;
  }
}

// Every byte value, in every position of a group that another group follows.
TEST(Base64, EachPolicyHasItsAlphabet) {
  // The counter is an int because a char could not hold 256, so a char loop would never end.
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    // Where char is signed, bytes from 128 up turn negative and match none of these ranges, so
    // they are expected to be refused like other foreign characters.
    const bool common =
        (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
    const bool url_safe = common || ch == '-' || ch == '_';
    const bool standard = common || ch == '+' || ch == '/';
    // Only the first of the two groups is altered. That makes "=" a refusal at each position under
    // the padded policy too, since padding may stand only in the last group. Both groups are full,
    // so no leftover bits can cause a refusal here.
    for (std::size_t at = 0; at < 4; ++at) {
      std::string text = "AAAAAAAA";
      text[at] = ch;
      EXPECT_EQ(decode(text, URL_SAFE_UNPADDED).has_value(), url_safe) << c << " at " << at;
      EXPECT_EQ(decode(text, STANDARD_PADDED).has_value(), standard) << c << " at " << at;
    }
  }
}

// Only characters whose unused low bits are zero may end the data: 4 of 64 after one other
// character of a final group (4 unused bits), 16 of 64 after two (2 unused bits).
TEST(Base64, LeftoverBitsMustBeZero) {
  // A character's index is its six-bit value, so v below gives directly the bits that the
  // character adds.
  static constexpr char URL_SAFE[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  static constexpr char STANDARD[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int v = 0; v < 64; ++v) {
    // Two characters carry 12 bits and one byte takes 8, so the low 4 bits of v are left over: v =
    // 16 (Q) is accepted, v = 17 (R) is refused.
    EXPECT_EQ(decode(std::string("Q") + URL_SAFE[v], URL_SAFE_UNPADDED).has_value(), (v & 15) == 0)
        << v;
    // Three characters carry 18 bits for two bytes, which leaves 2: v = 4 (E) is accepted, v = 5
    // (F) is refused.
    EXPECT_EQ(decode(std::string("QQ") + URL_SAFE[v], URL_SAFE_UNPADDED).has_value(), (v & 3) == 0)
        << v;
    // Four characters fill three bytes exactly, so no value of v leaves bits over.
    EXPECT_TRUE(decode(std::string("QQQ") + URL_SAFE[v], URL_SAFE_UNPADDED).has_value()) << v;
    EXPECT_EQ(decode(std::string("Q") + STANDARD[v] + "==", STANDARD_PADDED).has_value(),
              (v & 15) == 0)
        << v;
    EXPECT_EQ(decode(std::string("QQ") + STANDARD[v] + "=", STANDARD_PADDED).has_value(),
              (v & 3) == 0)
        << v;
    EXPECT_TRUE(decode(std::string("QQQ") + STANDARD[v], STANDARD_PADDED).has_value()) << v;
  }
}

// Against an independent encoder: every length's final group, every byte value.
TEST(Base64, RandomBytesSurviveEncodingAndDecoding) {
  // The fixed seed gives the same bytes on every run, so a failing length can be reproduced.
  std::mt19937 rng(12345);
  // Lengths 0 to 299 meet each remainder by 3 a hundred times, so the final groups of two, three
  // and four characters all occur, as does the empty text.
  for (std::size_t length = 0; length < 300; ++length) {
    std::string bytes(length, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng());
    // An optional without a value equals no string, so a refusal fails this comparison just as
    // wrong bytes do.
    EXPECT_EQ(decode(tessan::test_support::base64url(bytes), URL_SAFE_UNPADDED), bytes) << length;
    EXPECT_EQ(decode(tessan::test_support::standard_base64(bytes), STANDARD_PADDED), bytes)
        << length;
  }
}

}  // namespace
