// The JSONTestSuite parsing fixture (github.com/nst/JSONTestSuite, test_parsing/) as profiles.
//
// Verdicts:
// - y_ (must accept): a profile exactly when the value is an object, i.e. when the file, trimmed
//   of white space, starts with '{'; json_profile and find_profile then return the trimmed
//   content. Every other y_ file (array, string, number, literal) is not a profile.
// - n_ (must reject): never a profile.
// - i_ (implementation-defined): decided by the RFC 8259 grammar alone, which is what
//   json_check implements: numbers of any size and magnitude pass, and \u escapes naming lone
//   or inverted surrogates pass (the grammar only asks for four hex digits). Raw bytes must be
//   well-formed UTF-8, so the i_ files with malformed UTF-8, UTF-16 or Latin-1 bytes are
//   refused (they are skipped below like every file that is not valid UTF-8, and checked on
//   their own in ImplementationDefinedFiles). The only i_ object files are
//   i_object_key_lone_2nd_surrogate.json (a profile: grammar only) and
//   i_structure_UTF-8_BOM_empty_object.json (not a profile: U+FEFF is not trimmed);
//   i_structure_500_nested_arrays.json is an array, and too deep anyway (127 levels at most).
//
// Trimming uses Unicode White_Space, wider than JSON white space (space, tab, line feed,
// carriage return). A file could change verdict only because of that if it started or ended
// with one of the others (vertical tab, form feed, NEL, U+00A0, U+2028, ...) around an
// otherwise valid object: the raw file is a JSON error, yet recognition trims first and parses
// after, so it is a profile. Such n_ files are named in UNICODE_TRIMMED_OBJECTS and expected to
// be profiles; any other n_ file coming out as a profile fails the test, and so does a stale
// list. In the current suite the list is empty (no y_ or n_ file starts or ends with such a
// character), so WiderWhiteSpaceAroundObjects makes the case on purpose by wrapping every y_
// object in each kind of non-JSON white space. Such characters between tokens
// (n_structure_whitespace_formfeed.json is "[\f]", n_structure_whitespace_U+2060_word_joiner)
// are not trimmed and stay errors.
//
// Files that are not valid UTF-8 (12 n_ files, most i_string_ files) are skipped by the y_/n_
// verdict loops, since callers hand recognition UTF-8 text; NonUtf8FilesAreNeverProfiles still
// checks that such bytes never come out as a profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "recognition/find_profile.hpp"
#include "recognition/json_check.hpp"

namespace {

namespace fs = std::filesystem;
using tessan::recognition::find_profile;
using tessan::recognition::json_check;
using tessan::recognition::json_profile;

// n_ files that are an object once trimmed of Unicode White_Space (see the comment above).
const std::set<std::string> UNICODE_TRIMMED_OBJECTS = {};

// The build's TESSAN_SHARED_TESTDATA, unless the environment variable of that name overrides it.
fs::path suite_dir() {
  const char* env = std::getenv("TESSAN_SHARED_TESTDATA");
  const fs::path base =
      env != nullptr && *env != '\0' ? fs::path(env) : fs::path(TESSAN_SHARED_TESTDATA);
  return base / "JSONTestSuite" / "test_parsing";
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Fixture {
  std::string name;
  std::string content;
};

std::vector<Fixture> files_with_prefix(const std::string& prefix) {
  std::vector<Fixture> out;
  for (const auto& entry : fs::directory_iterator(suite_dir())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && name.size() > 5 &&
        name.compare(name.size() - 5, 5, ".json") == 0) {
      out.push_back({name, read_file(entry.path())});
    }
  }
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.name < b.name; });
  return out;
}

#define SKIP_WITHOUT_SUITE()                                                                     \
  if (!fs::is_directory(suite_dir())) {                                                          \
    GTEST_SKIP() << "JSONTestSuite not found at " << suite_dir()                                 \
                 << " (set TESSAN_SHARED_TESTDATA, at configure time or in the environment, to " \
                    "the folder holding JSONTestSuite/)";                                        \
  }

bool holds_link(const std::string& s) { return s.find("tessan5://import/") != std::string::npos; }

TEST(JsonTestSuite, AcceptFilesAreProfilesExactlyWhenObjects) {
  SKIP_WITHOUT_SUITE();
  const auto files = files_with_prefix("y_");
  ASSERT_FALSE(files.empty());
  int objects = 0, others = 0;
  for (const auto& f : files) {
    if (!tessan::text::is_valid_utf8(f.content)) continue;  // none expected among y_ files
    ASSERT_FALSE(holds_link(f.content)) << f.name;
    EXPECT_TRUE(json_check(f.content).valid) << f.name;
    const std::string_view trimmed = tessan::text::trim_white_space(f.content);
    const bool object = !trimmed.empty() && trimmed.front() == '{';
    EXPECT_EQ(json_profile(f.content), object ? std::optional<std::string>(trimmed) : std::nullopt)
        << f.name;
    EXPECT_EQ(find_profile(f.content), json_profile(f.content)) << f.name;
    (object ? objects : others)++;
  }
  EXPECT_GE(objects, 10);
  EXPECT_GE(others, 50);
}

TEST(JsonTestSuite, RejectFilesAreNeverProfiles) {
  SKIP_WITHOUT_SUITE();
  const auto files = files_with_prefix("n_");
  ASSERT_FALSE(files.empty());
  std::set<std::string> trimmed_objects;
  int checked = 0;
  for (const auto& f : files) {
    if (!tessan::text::is_valid_utf8(f.content)) continue;
    ASSERT_FALSE(holds_link(f.content)) << f.name;
    EXPECT_FALSE(json_check(f.content).valid) << f.name;
    if (UNICODE_TRIMMED_OBJECTS.contains(f.name)) {
      trimmed_objects.insert(f.name);
      EXPECT_TRUE(find_profile(f.content).has_value()) << f.name;
    } else {
      EXPECT_FALSE(json_profile(f.content).has_value()) << f.name;
      EXPECT_FALSE(find_profile(f.content).has_value()) << f.name;
    }
    ++checked;
  }
  EXPECT_EQ(trimmed_objects, UNICODE_TRIMMED_OBJECTS) << "the list names a missing file";
  EXPECT_GE(checked, 150);
}

TEST(JsonTestSuite, WiderWhiteSpaceAroundObjects) {
  SKIP_WITHOUT_SUITE();
  const std::string spaces[] = {"\v",           "\f",           "\xC2\x85",     "\xC2\xA0",
                                "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE3\x80\x80", "\xE1\x9A\x80"};
  int wrapped = 0;
  for (const auto& f : files_with_prefix("y_object")) {
    const std::string trimmed(tessan::text::trim_white_space(f.content));
    for (const auto& sp : spaces) {
      const std::string text = sp + f.content + sp;
      EXPECT_FALSE(json_check(text).valid) << f.name;  // not JSON as it stands
      EXPECT_EQ(find_profile(text), trimmed) << f.name;
      ++wrapped;
    }
  }
  EXPECT_GT(wrapped, 0);
}

TEST(JsonTestSuite, NonUtf8FilesAreNeverProfiles) {
  SKIP_WITHOUT_SUITE();
  int seen = 0;
  for (const char* prefix : {"y_", "n_", "i_"}) {
    for (const auto& f : files_with_prefix(prefix)) {
      if (tessan::text::is_valid_utf8(f.content)) continue;
      EXPECT_FALSE(json_check(f.content).valid) << f.name;
      EXPECT_FALSE(find_profile(f.content).has_value()) << f.name;
      // Also inside an object and through a link: malformed bytes in a string are refused.
      const std::string obj = "{\"v\":\"" + f.content + "\"}";
      EXPECT_FALSE(find_profile(obj).has_value()) << f.name;
      ++seen;
    }
  }
  EXPECT_GT(seen, 0);
}

TEST(JsonTestSuite, ImplementationDefinedFiles) {
  SKIP_WITHOUT_SUITE();
  struct Expect {
    const char* name;
    bool valid_json;
    bool profile;
  };
  const Expect expectations[] = {
      {"i_object_key_lone_2nd_surrogate.json", true, true},
      {"i_structure_UTF-8_BOM_empty_object.json", false, false},
      {"i_structure_500_nested_arrays.json", false, false},
      {"i_string_1st_surrogate_but_2nd_missing.json", true, false},
      {"i_string_inverted_surrogates_U+1D11E.json", true, false},
      {"i_number_huge_exp.json", true, false},
      {"i_number_too_big_neg_int.json", true, false},
      {"i_string_UTF-8_invalid_sequence.json", false, false},
      {"i_string_UTF8_surrogate_U+D800.json", false, false},
      {"i_string_overlong_sequence_2_bytes.json", false, false},
      {"i_string_utf16LE_no_BOM.json", false, false},
  };
  for (const auto& e : expectations) {
    const fs::path p = suite_dir() / e.name;
    ASSERT_TRUE(fs::exists(p)) << e.name;
    const std::string content = read_file(p);
    EXPECT_EQ(json_check(content).valid, e.valid_json) << e.name;
    EXPECT_EQ(find_profile(content).has_value(), e.profile) << e.name;
    if (e.profile) {
      EXPECT_EQ(find_profile(content), tessan::text::trim_white_space(content)) << e.name;
    }
  }
  // Every i_ file: never a crash, and a profile only if it is valid JSON starting with '{'.
  for (const auto& f : files_with_prefix("i_")) {
    const auto got = find_profile(f.content);
    if (got) {
      EXPECT_EQ(got->front(), '{') << f.name;
    }
  }
}

}  // namespace
