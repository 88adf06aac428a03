// Profile recognition in text: json_profile, find_profile and the prefix search.
#include "recognition/find_profile.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/recognition_helpers.hpp"

namespace {

using tessan::recognition::find_import_prefix;
using tessan::recognition::find_profile;
using tessan::recognition::IMPORT_LINK_PREFIX;
using tessan::recognition::json_profile;
using tessan::recognition::MAX_LINK_PAYLOAD;
using tessan::recognition::MAX_PROFILE_BYTES;
using tessan::recognition::test::base64url;
using tessan::recognition::test::link;
using tessan::recognition::test::nested_objects;
using tessan::recognition::test::utf8;

const std::string PROFILE = R"({"version":5,"name":"Office","key":"a+b/c=="})";
const std::string OTHER = R"({ "version" : 5, "name" : "Home" })";
const std::string NBSP = utf8(0xA0);
const std::string LS = utf8(0x2028);
const std::string BOM = utf8(0xFEFF);

// A JSON object of exactly `size` bytes: {"p":"xxx...x"}.
std::string object_of_size(std::size_t size) {
  const std::string head = "{\"p\":\"", tail = "\"}";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

struct Case {
  const char* name;
  std::string text;
  std::optional<std::string> expected;
};

void run(const std::vector<Case>& cases, std::optional<std::string> (*f)(std::string_view)) {
  for (const auto& c : cases) {
    const auto got = f(c.text);
    EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (got && c.expected) {
      EXPECT_EQ(*got, *c.expected) << c.name;
    }
  }
}

TEST(JsonProfile, Table) {
  const std::string big = object_of_size(MAX_PROFILE_BYTES);
  const std::vector<Case> cases = {
      {"object alone", PROFILE, PROFILE},
      {"spaces and line breaks around", " \r\n\t" + PROFILE + "\n\n  ", PROFILE},
      {"inner spacing kept byte for byte", "\n" + OTHER + "\n", OTHER},
      {"escapes and number spelling kept", R"({"a":"\u0041","n":1.0E+2})",
       R"({"a":"\u0041","n":1.0E+2})"},
      {"nbsp and line separator trimmed", NBSP + PROFILE + LS, PROFILE},
      {"vertical tab, form feed and NEL trimmed", "\v\f" + utf8(0x85) + PROFILE + "\v\f", PROFILE},
      {"empty object", "{}", "{}"},
      {"array", "[1,2]", std::nullopt},
      {"array of an object", "[" + PROFILE + "]", std::nullopt},
      {"string", "\"{}\"", std::nullopt},
      {"number", "5", std::nullopt},
      {"true", "true", std::nullopt},
      {"null", "null", std::nullopt},
      {"empty", "", std::nullopt},
      {"all white space", " \n\t" + NBSP + LS, std::nullopt},
      {"exactly the size limit", big, big},
      {"exactly the size limit with white space around", "\n " + big + " \n", big},
      {"one byte over the limit", object_of_size(MAX_PROFILE_BYTES + 1), std::nullopt},
      {"second object after", PROFILE + OTHER, std::nullopt},
      {"second object after a space", PROFILE + " " + OTHER, std::nullopt},
      {"word after", PROFILE + " thanks", std::nullopt},
      {"word before", "Hello " + PROFILE, std::nullopt},
      {"127 levels", nested_objects(127), nested_objects(127)},
      {"128 levels", nested_objects(128), std::nullopt},
      {"byte-order mark before", BOM + PROFILE, std::nullopt},
      {"byte-order mark after", PROFILE + BOM, std::nullopt},
      {"zero width space around", utf8(0x200B) + PROFILE, std::nullopt},
      {"nbsp between tokens is not JSON white space", "{" + NBSP + "}", std::nullopt},
      {"trailing comma", R"({"a":1,})", std::nullopt},
      {"comment", R"({"a":1 /* c */})", std::nullopt},
      {"single quotes", "{'a':1}", std::nullopt},
      {"invalid UTF-8 in a string", "{\"a\":\"\xFF\"}", std::nullopt},
      {"raw line break in a string", "{\"a\":\"x\ny\"}", std::nullopt},
      {"lone surrogate escape accepted by the grammar", R"({"a":"\uD800"})", R"({"a":"\uD800"})"},
  };
  run(cases, json_profile);
}

TEST(FindProfile, Table) {
  const std::string ok = link(PROFILE);
  const std::string payload = base64url(PROFILE);
  // A profile whose encoding has a 2- or 3-character final group, for the leftover-bit cases.
  const std::string tailed =
      "{" + std::string((3 + 1 - PROFILE.size() % 3) % 3, ' ') + PROFILE.substr(1);
  const std::string tailed_payload = base64url(tailed);  // ends in a 2-char group, 4 zero bits
  std::string bad_bits = tailed_payload;
  bad_bits.back() = bad_bits.back() == 'A' ? 'B' : static_cast<char>(bad_bits.back() + 1);
  // A profile text whose encoding has only full groups of 4.
  const std::string whole_groups = std::string((3 - PROFILE.size() % 3) % 3, ' ') + PROFILE;
  // A decoded text that is a profile only with its white space trimmed.
  const std::string spaced = "\n  " + PROFILE + NBSP + "\r\n";

  const std::vector<Case> cases = {
      {"bare link", ok, PROFILE},
      {"link in a sentence ending with a full stop",
       "Hi! Your profile: " + ok + ". Tap it on your phone.", PROFILE},
      {"link on its own line", "Hello,\r\n" + ok + "\r\nBye", PROFILE},
      {"link in an HTML attribute", "<a href=\"" + ok + "\">open</a>", PROFILE},
      {"link followed by a query", ok + "?x=1", PROFILE},
      {"link followed by percent", ok + "%20", PROFILE},
      {"link followed by non-ascii", ok + utf8(0xE9), PROFILE},
      {"decoded white space trimmed", link(spaced), PROFILE},
      {"trailing padding ignored", ok + "=", PROFILE},
      {"lots of trailing padding ignored", ok + "=====", PROFILE},
      {"padding inside", "tessan5://import/" + payload.substr(0, 4) + "=" + payload.substr(4),
       std::nullopt},
      {"padding inside falls back to the whole text", R"({"l":"tessan5://import/ab=cd"})",
       R"({"l":"tessan5://import/ab=cd"})"},
      {"length 0 mod 4 decodes", "tessan5://import/" + base64url(whole_groups), PROFILE},
      {"length 1 mod 4", "tessan5://import/" + base64url(whole_groups) + "A", std::nullopt},
      {"length 1 mod 4 with padding",
       "tessan5://import/" + base64url(whole_groups) + "A===", std::nullopt},
      {"2-char final group decodes", link(tailed), tailed},
      {"non-zero leftover bits", "tessan5://import/" + bad_bits, std::nullopt},
      {"prefix in capitals is no link", "TESSAN5://IMPORT/" + payload, std::nullopt},
      {"prefix in capitals falls back to the whole text",
       "{\"l\":\"Tessan5://import/" + payload + "\"}",
       "{\"l\":\"Tessan5://import/" + payload + "\"}"},
      {"standard alphabet: payload ends at '+'", "tessan5://import/" + payload + "+AAAA", PROFILE},
      {"standard alphabet: '+' inside breaks it",
       "tessan5://import/" + payload.substr(0, 8) + "+" + payload.substr(8), std::nullopt},
      {"first link broken, second valid", "tessan5://import/QUJD! then " + link(OTHER), OTHER},
      {"first valid link wins", link(OTHER) + " " + ok, OTHER},
      {"link wins over the whole text", "{\"l\":\"" + ok + "\"}", PROFILE},
      {"broken link inside an object: the object", "{\"l\":\"tessan5://import/QUJD\"}",
       "{\"l\":\"tessan5://import/QUJD\"}"},
      {"prefix followed by nothing", "tessan5://import/", std::nullopt},
      {"prefix followed by a space", "tessan5://import/ " + PROFILE, std::nullopt},
      {"prefix alone inside an object: the object", "{\"l\":\"tessan5://import/\"}",
       "{\"l\":\"tessan5://import/\"}"},
      {"only padding", "tessan5://import/==== x", std::nullopt},
      {"prefix right after a prefix", "tessan5://import/" + ok, PROFILE},
      {"prefix inside a payload", "tessan5://import/abc" + ok, PROFILE},
      {"decoded bytes not UTF-8", link("{\"a\":\"\xFF\"}"), std::nullopt},
      {"decoded array", link("[1]"), std::nullopt},
      {"decoded BOM before the object", link(BOM + PROFILE), std::nullopt},
      {"a link to a link gives nothing: one level only", link(ok), std::nullopt},
      {"plain profile with white space", "\n " + PROFILE + " \n", PROFILE},
      {"greeting then a profile", "Hello " + PROFILE, std::nullopt},
      {"empty text", "", std::nullopt},
      {"percent-encoded payload is not decoded", "tessan5://import/%65" + payload, std::nullopt},
  };
  run(cases, find_profile);
}

TEST(FindProfile, PayloadLengthLimit) {
  // A profile that, with the white space trimmed, has exactly MAX_PROFILE_BYTES bytes and whose
  // encoding is exactly MAX_LINK_PAYLOAD characters: 133122 decoded bytes, two of them spaces.
  const std::string big = object_of_size(MAX_PROFILE_BYTES);
  const std::string padded = " " + big + " ";
  ASSERT_EQ(padded.size() % 3, 0u);
  const std::string payload = base64url(padded);
  ASSERT_EQ(payload.size(), MAX_LINK_PAYLOAD);
  EXPECT_EQ(find_profile("tessan5://import/" + payload), big);
  EXPECT_EQ(find_profile("tessan5://import/" + payload + "=="), big);
  // One character more is skipped without decoding (it would be invalid anyway: 1 mod 4, so
  // also test a length that would decode: 4 more characters).
  EXPECT_FALSE(find_profile("tessan5://import/" + payload + "A").has_value());
  const std::string longer = base64url(padded + "   ");
  ASSERT_EQ(longer.size(), MAX_LINK_PAYLOAD + 4);
  EXPECT_FALSE(find_profile("tessan5://import/" + longer).has_value());
  // Oversized decoded text of an allowed payload length: 133121 bytes after trimming.
  const std::string over = " " + object_of_size(MAX_PROFILE_BYTES + 1);
  ASSERT_LE(base64url(over).size(), MAX_LINK_PAYLOAD);
  EXPECT_FALSE(find_profile(link(over)).has_value());
  // An oversized link does not hide a later good one.
  EXPECT_EQ(find_profile("tessan5://import/" + longer + " " + link(PROFILE)), PROFILE);
}

TEST(FindProfile, WholeTextFallbackUsesTheWholeText) {
  // The fallback tests the whole text, not what follows the last link.
  const std::string text = "tessan5://import/QUJD " + PROFILE;
  EXPECT_FALSE(find_profile(text).has_value());
  EXPECT_EQ(find_profile(PROFILE), PROFILE);
}

TEST(FindProfile, ManyBrokenLinksThenAGoodOne) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "tessan5://import/QUJD tessan5://import/ ";
  text += link(PROFILE);
  EXPECT_EQ(find_profile(text), PROFILE);
  // Glued to the next prefix, the payload would run on into "tessan5" and break.
  EXPECT_FALSE(find_profile(text + "tessan5://import/").has_value());
  text += "\n";
  for (int i = 0; i < 10; ++i) text += "tessan5://import/" + base64url("[" + PROFILE + "]") + "\n";
  EXPECT_EQ(find_profile(text), PROFILE);
}

TEST(FindImportPrefix, Table) {
  const std::string p(IMPORT_LINK_PREFIX);
  EXPECT_EQ(find_import_prefix(""), std::string::npos);
  EXPECT_EQ(find_import_prefix(p), 0u);
  EXPECT_EQ(find_import_prefix(p.substr(0, 16)), std::string::npos);
  EXPECT_EQ(find_import_prefix("x" + p), 1u);
  EXPECT_EQ(find_import_prefix(":::::::" + p), 7u);
  EXPECT_EQ(find_import_prefix("tessan5:tessan5://import/"), 8u);
  EXPECT_EQ(find_import_prefix("tessan5://impor" + p), 15u);
  EXPECT_EQ(find_import_prefix("Tessan5://import/"), std::string::npos);
}

// Random texts over a small alphabet rich in the prefix's characters: the same answer as
// std::string_view::find.
TEST(FindImportPrefix, AgreesWithStringFind) {
  std::mt19937 rng(7);
  const std::string pieces[] = {"tessan5://import/", "tessan5:/", "t",  ":", "/", "x",
                                "import/",           "tessan5",   "://"};
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    const int n = static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) s += pieces[rng() % std::size(pieces)];
    if (!s.empty() && rng() % 2) s.erase(rng() % s.size(), 1);
    ASSERT_EQ(find_import_prefix(s), std::string_view(s).find(IMPORT_LINK_PREFIX)) << s;
  }
}

// The search looks at a text a window at a time: a prefix is found wherever it lies against the
// windows' edges (every power of two from 4 KiB to 1 MiB is tried as an edge), and only the first.
TEST(FindImportPrefix, FoundAcrossSearchWindows) {
  const std::string p(IMPORT_LINK_PREFIX);
  for (std::size_t edge = std::size_t{4} << 10; edge <= (std::size_t{1} << 20); edge *= 2) {
    for (const std::size_t at : {edge - p.size(), edge - p.size() + 1, edge - 1, edge, edge + 1}) {
      const std::string s = std::string(at, ':') + p + std::string(3 * edge, 't') + p;
      ASSERT_EQ(find_import_prefix(s), at) << edge;
      ASSERT_EQ(find_import_prefix(std::string(at, ':') + p.substr(0, 16)), std::string::npos);
    }
  }
}

TEST(FindProfile, HundredMegabytesWithoutAProfile) {
  // Prose with many 't' and ':' and a broken link every kilobyte; must stay linear.
  std::string block = "Note: the tunnel starts at 10:30, tessan5://import/QUJD. ";
  while (block.size() < 1024) block += "time: to test that text is fast; ";
  std::string text;
  text.reserve(100u << 20);
  while (text.size() + block.size() <= (100u << 20)) text += block;
  EXPECT_FALSE(find_profile(text).has_value());
}

}  // namespace
