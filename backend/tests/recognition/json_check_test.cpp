// The strict JSON syntax check: grammar, kinds, nesting limit, no recursion.
#include "recognition/json_check.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "support/recognition_helpers.hpp"

namespace {

using tessan::MAX_JSON_NESTING;
using tessan::recognition::is_json_object;
using tessan::recognition::json_check;
using tessan::recognition::JsonKind;
using tessan::recognition::test::nested_objects;
using tessan::recognition::test::utf8;

constexpr JsonKind INVALID = JsonKind::invalid;

struct CheckCase {
  std::string text;
  JsonKind expected;  // invalid when the text must be refused
};

TEST(JsonCheck, Table) {
  const std::vector<CheckCase> cases = {
      // Kinds of the top value.
      {"{}", JsonKind::object},
      {" \t\r\n{ } \t\r\n", JsonKind::object},
      {R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})", JsonKind::object},
      {"[]", JsonKind::array},
      {"[1, \"x\", {}, [], null]", JsonKind::array},
      {"\"\"", JsonKind::string},
      {"0", JsonKind::number},
      {"-0", JsonKind::number},
      {"-12.5e+3", JsonKind::number},
      {"1E-2", JsonKind::number},
      {"1e999999", JsonKind::number},  // grammar only: the size of a number is not checked
      {"123456789012345678901234567890", JsonKind::number},
      {"true", JsonKind::boolean},
      {"false", JsonKind::boolean},
      {"null", JsonKind::null},
      // Strings.
      {R"(["\"\\\/\b\f\n\r\t\u0041\u00e9\uFFFF"])", JsonKind::array},
      {R"(["\uD834\uDD1E"])", JsonKind::array},
      {R"(["\uD800"])", JsonKind::array},  // lone surrogate escapes: the grammar accepts them
      {R"({"\uDFAA":0})", JsonKind::object},
      {"[\"" + utf8(0xE9) + utf8(0x20AC) + utf8(0x1F600) + utf8(0x10FFFF) + "\"]", JsonKind::array},
      {"[\"\x7F\"]", JsonKind::array},
      {"[\"" + utf8(0x2028) + "\"]", JsonKind::array},
      {"[\"a\x01\"]", INVALID},
      {"[\"a\tb\"]", INVALID},
      {"[\"a\nb\"]", INVALID},
      {std::string("[\"a\0\"]", 5), INVALID},
      {R"(["\x41"])", INVALID},
      {R"(["\a"])", INVALID},
      {R"(["\u00G0"])", INVALID},
      {R"(["\u00A"])", INVALID},
      {R"(["\)", INVALID},
      {R"(["abc)", INVALID},
      {R"(['a'])", INVALID},
      {"[\"\xC3\"]", INVALID},                  // truncated UTF-8
      {"[\"\xC0\xAF\"]", INVALID},              // overlong
      {"[\"" + utf8(0xD800) + "\"]", INVALID},  // encoded surrogate
      {"[\"\xF4\x90\x80\x80\"]", INVALID},      // above U+10FFFF
      {"[\"\xFF\"]", INVALID},
      {"[\"01234567\xE9\"]", INVALID},  // latin-1 byte after the eight-byte fast path
      // Non-ASCII text is checked in runs between escapes, and each string on its own.
      {"[\"" + utf8(0x44F) + "\\n" + utf8(0x20AC) + "0123456789\\u0041" + utf8(0xE9) + "\"]",
       JsonKind::array},
      {"[\"\xC3\\n\xA9\"]", INVALID},  // a character split by an escape
      {"[\"" + utf8(0x44F) + "0123456789abcdef\xC3\"]", INVALID},
      {"[\"" + utf8(0x44F) + "0123456789abcdef\x01\"]", INVALID},
      {"[\"" + utf8(0x44F) + "\",\"\xC3\"]", INVALID},
      {"{\"" + utf8(0x44F) + "\":\"" + utf8(0x44F) + "\"}", JsonKind::object},
      // Numbers.
      {"01", INVALID},
      {"-01", INVALID},
      {"00", INVALID},
      {"+1", INVALID},
      {"-", INVALID},
      {"1.", INVALID},
      {".1", INVALID},
      {"1.e1", INVALID},
      {"1e", INVALID},
      {"1e+", INVALID},
      {"0x10", INVALID},
      {"1 2", INVALID},
      {"[1,]", INVALID},
      {"[-]", INVALID},
      {"[NaN]", INVALID},
      {"[Infinity]", INVALID},
      {"[1.5E+]", INVALID},
      // Literals.
      {"tru", INVALID},
      {"True", INVALID},
      {"nul", INVALID},
      {"[truex]", INVALID},
      {"[nulll]", INVALID},
      // Structure.
      {"", INVALID},
      {"   ", INVALID},
      {"{", INVALID},
      {"}", INVALID},
      {"[", INVALID},
      {"]", INVALID},
      {"[}", INVALID},
      {"{]", INVALID},
      {"{\"a\":1,}", INVALID},
      {"{,}", INVALID},
      {"[,1]", INVALID},
      {"[1,,2]", INVALID},
      {"{\"a\"}", INVALID},
      {"{\"a\":}", INVALID},
      {"{\"a\" 1}", INVALID},
      {"{\"a\":1 \"b\":2}", INVALID},
      {"{a:1}", INVALID},
      {"{1:1}", INVALID},
      {"{\"a\"::1}", INVALID},
      {"{}{}", INVALID},
      {"{} x", INVALID},
      {"{}\x0C", INVALID},  // form feed is not JSON white space
      {"\x0B{}", INVALID},  // nor is vertical tab
      {"{}" + utf8(0xA0), INVALID},
      {"\xEF\xBB\xBF{}", INVALID},  // a byte-order mark is not white space
      {"{} // comment", INVALID},
      {"/* c */ {}", INVALID},
      {"{\"a\":1}\n", JsonKind::object},
      {std::string("{}\0", 3), INVALID},
  };
  for (const auto& c : cases) {
    const auto r = json_check(c.text);
    EXPECT_EQ(r.valid, c.expected != INVALID) << c.text;
    EXPECT_EQ(r.kind, c.expected) << c.text;
    EXPECT_EQ(is_json_object(c.text), c.expected == JsonKind::object) << c.text;
  }
}

std::string nested_arrays(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// Alternating object and array levels with a scalar sibling before and after each inner level,
// so the kind of every level is read back from the stack after its inner level closes.
std::string nested_mixed(std::size_t levels) {
  std::string open, close;
  for (std::size_t i = 0; i < levels; ++i) {
    if (i % 2 == 0) {
      open += "{\"a\":0,\"k\":";
      close = ",\"z\":2}" + close;
    } else {
      open += "[1,";
      close = ",3]" + close;
    }
  }
  return open + "1" + close;
}

TEST(JsonCheck, NestingLimit) {
  EXPECT_EQ(MAX_JSON_NESTING, 127u);
  for (const auto& make : {nested_arrays, nested_objects, nested_mixed}) {
    EXPECT_TRUE(json_check(make(1)).valid);
    EXPECT_TRUE(json_check(make(126)).valid);
    EXPECT_TRUE(json_check(make(127)).valid);
    EXPECT_FALSE(json_check(make(128)).valid);
    EXPECT_FALSE(json_check(make(129)).valid);
  }
  // Siblings do not add depth.
  std::string wide = "[";
  for (int i = 0; i < 1000; ++i) wide += nested_arrays(126) + ",";
  wide += "0]";
  EXPECT_TRUE(json_check(wide).valid);
}

TEST(JsonCheck, CustomDepth) {
  EXPECT_TRUE(json_check("1", 0).valid);
  EXPECT_FALSE(json_check("[]", 0).valid);
  EXPECT_TRUE(json_check("[]", 1).valid);
  EXPECT_FALSE(json_check("[[]]", 1).valid);
  // Above the inline 256 levels the stack moves to the heap.
  for (const std::size_t depth : {255u, 256u, 257u, 1000u, 5000u}) {
    EXPECT_TRUE(json_check(nested_mixed(depth), depth).valid) << depth;
    EXPECT_FALSE(json_check(nested_mixed(depth + 1), depth).valid) << depth;
  }
  EXPECT_TRUE(json_check(nested_arrays(100000), SIZE_MAX).valid);
}

// Far deeper than any machine stack allows for a recursive parser: refused at level 128
// (or accepted with no limit), without recursion.
TEST(JsonCheck, HugeNestingDoesNotRecurse) {
  // NOLINTNEXTLINE(bugprone-string-constructor): ten million on purpose, as said above.
  const std::string deep(10'000'000, '[');
  EXPECT_FALSE(json_check(deep).valid);
  EXPECT_FALSE(json_check(deep, SIZE_MAX).valid);  // never closed
  EXPECT_TRUE(json_check(nested_arrays(2'000'000), SIZE_MAX).valid);
}

// Small random mutations of JSON texts, judged like nlohmann-json's strict reader judges them.
// The alphabet has no 'd' or 'D', so no \u escape names a surrogate (which nlohmann refuses
// and this check accepts), and no byte-order mark (which nlohmann skips at the start).
TEST(JsonCheck, AgreesWithNlohmannOnMutations) {
  const std::vector<std::string> seeds = {
      R"({"a":[1,-2.5e+3,true,false,null],"b":{"c":"x\"y\\z\u00e9"},"e":[]})",
      R"([0, {"k": [ {} , [ ] ] }, "s", 1E5 ])",
      "{\"t\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"}",
      "  [ \"\\/\\b\\f\\n\\r\\t\" ]  ",
      "-0.0e-0",
  };
  const std::string alphabet =
      "{}[]\":,0123456789-+.eE tfrualsn\\/ubx\t\n\r\x01\x0C\x7F\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98";
  std::mt19937 rng(2024);
  const std::regex BIG_EXPONENT("[eE][-+]?[0-9]{3}");
  int compared = 0;
  for (int round = 0; round < 200000; ++round) {
    std::string s = seeds[rng() % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
      switch (rng() % 3) {
        case 0:
          s.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
        case 1:
          if (at < s.size()) s.erase(at, 1);
          break;
        default:
          if (at < s.size()) s[at] = alphabet[rng() % alphabet.size()];
          break;
      }
    }
    // nlohmann refuses numbers beyond the range of a double (1E557); the grammar does not.
    if (std::regex_search(s, BIG_EXPONENT)) continue;
    ASSERT_EQ(json_check(s).valid, nlohmann::json::accept(s)) << s;
    ++compared;
  }
  EXPECT_GT(compared, 190000);
}

}  // namespace
