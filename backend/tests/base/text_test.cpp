// The shared text helpers: Unicode White_Space trimming, UTF-8 validation and prefixes in UTF-16
// code units.
#include "base/text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/recognition_helpers.hpp"

namespace {

using tessan::recognition::test::utf8;
using tessan::text::is_valid_utf8;
using tessan::text::most_utf8_bytes;
using tessan::text::prefix_in_units;
using tessan::text::trim_white_space;

// The White_Space property of Unicode (PropList.txt), which is what recognition trims.
bool reference_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// A slow, obviously correct UTF-8 check: decode each sequence, then refuse overlongs,
// surrogates and values above U+10FFFF.
bool reference_valid_utf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 2, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 3, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 4, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    const std::uint32_t min = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

struct TrimCase {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(TrimWhiteSpace, Table) {
  const std::string nbsp = utf8(0xA0), nel = utf8(0x85), ls = utf8(0x2028), ps = utf8(0x2029),
                    ideo = utf8(0x3000), ogham = utf8(0x1680), bom = utf8(0xFEFF),
                    zwsp = utf8(0x200B), mvs = utf8(0x180E), wj = utf8(0x2060);
  const std::vector<TrimCase> cases = {
      {"empty", "", ""},
      {"only ascii white space", " \t\n\v\f\r ", ""},
      {"only unicode white space", nbsp + ls + ideo + nel, ""},
      {"ascii around", " \r\n{}\t ", "{}"},
      {"nbsp and line separator", nbsp + "{}" + ls, "{}"},
      {"every space kind",
       nel + ogham + utf8(0x2000) + utf8(0x200A) + utf8(0x202F) + utf8(0x205F) + "x" + ps + ideo +
           nbsp,
       "x"},
      {"inner space kept", "  a " + nbsp + " b  ", "a " + nbsp + " b"},
      {"byte-order mark is not white space", bom + "{}" + bom, bom + "{}" + bom},
      {"zero width space is not white space", zwsp + "x" + zwsp, zwsp + "x" + zwsp},
      {"mongolian vowel separator is not white space", mvs + "x", mvs + "x"},
      {"word joiner is not white space", "x" + wj, "x" + wj},
      {"lone continuation byte stays", "\x80 x \xA0", "\x80 x \xA0"},
      {"truncated nbsp stays", std::string("\xC2 x "), "\xC2 x"},
      {"truncated line separator stays", std::string(" x \xE2\x80"), "x \xE2\x80"},
      {"overlong space stays", "\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},
      {"white space after a non-space multi-byte char", std::string(" ") + utf8(0x1F600) + nbsp,
       utf8(0x1F600)},
      {"white space after a 3-byte char", utf8(0x20AC) + ideo, utf8(0x20AC)},
      {"nul is not white space", std::string("\0 x", 3), std::string("\0 x", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.input), c.expected) << c.name;
  }
}

TEST(TrimWhiteSpace, ReturnsAViewIntoTheInput) {
  const std::string s = "  {}  ";
  const std::string_view t = trim_white_space(s);
  EXPECT_EQ(t.data(), s.data() + 2);
  EXPECT_EQ(t.size(), 2u);
}

// Every code point, alone and between spaces and letters, is trimmed exactly when it has the
// White_Space property.
TEST(TrimWhiteSpace, EveryCodePoint) {
  for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string c = utf8(cp);
    const bool ws = reference_white_space(cp);
    ASSERT_EQ(trim_white_space(c).empty(), ws) << std::hex << cp;
    ASSERT_EQ(trim_white_space(" " + c + "\t"), ws ? "" : c) << std::hex << cp;
    ASSERT_EQ(trim_white_space(c + "x" + c), ws ? "x" : c + "x" + c) << std::hex << cp;
  }
}

TEST(IsValidUtf8, Table) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain ascii that is longer than eight bytes"));
  EXPECT_TRUE(is_valid_utf8(std::string("\0", 1)));
  EXPECT_TRUE(is_valid_utf8(utf8(0x7F) + utf8(0x80) + utf8(0x7FF) + utf8(0x800) + utf8(0xD7FF) +
                            utf8(0xE000) + utf8(0xFFFF) + utf8(0x10000) + utf8(0x10FFFF)));
  EXPECT_FALSE(is_valid_utf8("\x80"));
  EXPECT_FALSE(is_valid_utf8("\xC0\x80"));          // overlong NUL
  EXPECT_FALSE(is_valid_utf8("\xC1\xBF"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xE0\x9F\xBF"));      // overlong 3-byte
  EXPECT_FALSE(is_valid_utf8("\xF0\x8F\xBF\xBF"));  // overlong 4-byte
  EXPECT_FALSE(is_valid_utf8(utf8(0xD800)));        // surrogates
  EXPECT_FALSE(is_valid_utf8(utf8(0xDFFF)));
  EXPECT_FALSE(is_valid_utf8(utf8(0x110000)));  // above U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xF5\x80\x80\x80"));
  EXPECT_FALSE(is_valid_utf8("\xFF"));
  EXPECT_FALSE(is_valid_utf8("abcdefgh\xE2\x82"));  // truncated after the fast ASCII path
  EXPECT_FALSE(is_valid_utf8("abcdefghijklmno\xC3"));
  EXPECT_FALSE(is_valid_utf8("\xE2\x28\xA1"));
  // An invalid byte in every position of a long ASCII run is found.
  for (std::size_t at = 0; at < 40; ++at) {
    std::string s(40, 'a');
    s[at] = '\xBF';
    EXPECT_FALSE(is_valid_utf8(s)) << at;
  }
}

// Every sequence of up to three bytes whose first byte is not ASCII, and every four-byte
// sequence with a lead of 0xF0 to 0xF7 and a small set of last bytes, is judged as the slow
// reference judges it, alone and after an ASCII run that takes the fast path.
TEST(IsValidUtf8, AgreesWithReferenceOnShortSequences) {
  const std::string pad = "0123456789abcdef";
  for (unsigned a = 0x80; a < 0x100; ++a) {
    for (unsigned b = 0; b < 0x100; ++b) {
      const std::string two = {static_cast<char>(a), static_cast<char>(b)};
      ASSERT_EQ(is_valid_utf8(two), reference_valid_utf8(two)) << a << ' ' << b;
      ASSERT_EQ(is_valid_utf8(pad + two), reference_valid_utf8(two)) << a << ' ' << b;
      if (a < 0xE0) continue;
      for (unsigned c = 0; c < 0x100; ++c) {
        const std::string three = two + static_cast<char>(c);
        ASSERT_EQ(is_valid_utf8(three), reference_valid_utf8(three)) << a << ' ' << b << ' ' << c;
        if (a < 0xF0 || a > 0xF7) continue;
        for (unsigned d : {0x00u, 0x7Fu, 0x80u, 0xBFu, 0xC0u}) {
          const std::string four = three + static_cast<char>(d);
          ASSERT_EQ(is_valid_utf8(four), reference_valid_utf8(four))
              << a << ' ' << b << ' ' << c << ' ' << d;
        }
      }
    }
  }
}

// A prefix is counted in UTF-16 units as the page counts a text's length: a character beyond the
// Basic Multilingual Plane takes two and is never split, and bytes that are not UTF-8 become one
// U+FFFD each, so that what is handed on is always well-formed.
TEST(PrefixInUnits, Table) {
  const std::string smile = "\xF0\x9F\x98\x80";  // U+1F600, two units
  const std::string zhe = "\xD0\x96";            // U+0416, one unit
  const std::string bad = "\xEF\xBF\xBD";        // U+FFFD
  struct Case {
    std::string bytes;
    std::size_t most;
    std::string text;
    bool cut;
  };
  const std::vector<Case> cases = {
      {"", 0, "", false},
      {"abc", 3, "abc", false},
      {"abcd", 3, "abc", true},
      {"abc", 0, "", true},
      {"a" + smile + "b", 2, "a", true},
      {"a" + smile + "b", 3, "a" + smile, true},
      {"a" + smile + "b", 4, "a" + smile + "b", false},
      {zhe + zhe + zhe, 2, zhe + zhe, true},
      {"a\xFF"
       "b",
       3, "a" + bad + "b", false},
      {"a\xFF"
       "b",
       2, "a" + bad, true},
      {"ab\xE2\x82", 4, "ab" + bad + bad, false},   // a character cut short by its source
      {"\xED\xA0\x80", 3, bad + bad + bad, false},  // a surrogate is not UTF-8
  };
  for (const Case& c : cases) {
    const auto prefix = prefix_in_units(c.bytes, c.most);
    EXPECT_EQ(prefix.text, c.text) << c.bytes << ' ' << c.most;
    EXPECT_EQ(prefix.cut, c.cut) << c.bytes << ' ' << c.most;
    EXPECT_TRUE(is_valid_utf8(prefix.text)) << c.bytes;
  }
}

// One byte more than the most a number of units can take is always enough to see a cut: the
// limit is met before that byte, whichever characters fill it.
TEST(PrefixInUnits, OneByteMoreThanTheMostShowsTheCut) {
  constexpr std::size_t MOST = 1000;
  for (const std::string unit : {"a", "\xD0\x96", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF"}) {
    std::string bytes;
    while (bytes.size() <= most_utf8_bytes(MOST)) bytes += unit;
    bytes.resize(most_utf8_bytes(MOST) + 1);
    const auto prefix = prefix_in_units(bytes, MOST);
    EXPECT_TRUE(prefix.cut) << unit;
    EXPECT_LE(prefix.text.size(), most_utf8_bytes(MOST)) << unit;
  }
}

}  // namespace
