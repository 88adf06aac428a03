// URL parsing and writing back, checked against the URL Standard's rules for non-special schemes.
#include "core/url.hpp"

#include <gtest/gtest.h>

namespace tessan::core {
namespace {

// One parameterised test drives the whole table: each row gives a raw input to parse_url and
// compares the href it returns with the text in the row, so a new rule is covered by adding a row.
// A null href turns the row into a rejection case, which is different from an empty href. The
// separate scheme test reads the parsed scheme on its own.
struct UrlCase {
  const char* input;
  const char* href;  // null: not a URL
};

class UrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlTest, SerialisesAsTheStandardDoes) {
  const auto& c = GetParam();
  const auto url = parse_url(c.input);
  if (c.href == nullptr) {
    // The message is built only when the expectation fails, which is just when url holds a value;
    // the conditional still keeps the dereference guarded.
    EXPECT_FALSE(url.has_value()) << c.input << " -> " << (url ? url->href : "");
  } else {
    // This has to be an ASSERT, because the next line dereferences url and a mere EXPECT would
    // carry on with an empty optional.
    ASSERT_TRUE(url.has_value()) << c.input;
    EXPECT_EQ(url->href, c.href) << c.input;
  }
}

INSTANTIATE_TEST_SUITE_P(
    NonSpecial, UrlTest,
    ::testing::Values(
        UrlCase{"tessan5://import/eyJ9", "tessan5://import/eyJ9"},
        UrlCase{"TESSAN5://import/abc", "tessan5://import/abc"},
        UrlCase{"Tessan5://IMPORT/abc", "tessan5://IMPORT/abc"},
        UrlCase{"  tessan5://import/abc\x01 ", "tessan5://import/abc"},
        UrlCase{"tessan5://imp\tort/a\nb\rc", "tessan5://import/abc"},
        UrlCase{"tessan5://import/a b\"c<d>e`f{g}h^i",
                "tessan5://import/a%20b%22c%3Cd%3Ee%60f%7Bg%7Dh%5Ei"},
        UrlCase{"tessan5://import/é", "tessan5://import/%C3%A9"},
        UrlCase{"tessan5://import/a%zz", "tessan5://import/a%zz"},
        UrlCase{"tessan5://import/a/./b/../c", "tessan5://import/a/c"},
        UrlCase{"tessan5://import/a/%2E%2e/b", "tessan5://import/b"},
        UrlCase{"tessan5://import/a/..", "tessan5://import/"},
        UrlCase{"tessan5://import/x?q=a b'#f g`", "tessan5://import/x?q=a%20b'#f%20g%60"},
        UrlCase{"tessan5://import/x?a#b#c", "tessan5://import/x?a#b#c"},
        UrlCase{"tessan5://import\\x", nullptr},
        UrlCase{"tessan5://u:p@h:0080/", "tessan5://u:p@h:80/"},
        UrlCase{"tessan5://a@b:c@h/", "tessan5://a%40b:c@h/"},
        UrlCase{"tessan5://@h/", "tessan5://h/"}, UrlCase{"tessan5://[::1]/x", "tessan5://[::1]/x"},
        UrlCase{"tessan5://[0:0:0:0:0:FFFF:1.2.3.4]/", "tessan5://[::ffff:102:304]/"},
        UrlCase{"tessan5://[1:0:0:2:0:0:0:3]/", "tessan5://[1:0:0:2::3]/"},
        UrlCase{"tessan5://h:/x", "tessan5://h/x"}, UrlCase{"tessan5:///x", "tessan5:///x"},
        UrlCase{"tessan5://", "tessan5://"}, UrlCase{"tessan5:", "tessan5:"},
        UrlCase{"tessan5:import/abc", "tessan5:import/abc"},
        UrlCase{"tessan5:a b ?c", "tessan5:a b%20?c"},
        UrlCase{"tessan5:/import", "tessan5:/import"},
        UrlCase{"tessan5:/.//import", "tessan5:/.//import"},
        UrlCase{"tessan5://h/a?b\x7f", "tessan5://h/a?b%7F"},
        // Not URLs.
        UrlCase{"", nullptr}, UrlCase{"/home/user/profile.tessan5", nullptr},
        UrlCase{"profile.tessan5", nullptr}, UrlCase{"5tessan://import/", nullptr},
        UrlCase{"tessan5://u@/x", nullptr}, UrlCase{"tessan5://h:99999/", nullptr},
        UrlCase{"tessan5://h:8x/", nullptr}, UrlCase{"tessan5://:80/", nullptr},
        UrlCase{"tessan5://a<b/", nullptr}, UrlCase{"tessan5://a^b/", nullptr},
        UrlCase{"tessan5://[::1/", nullptr}, UrlCase{"tessan5://[1:2:3]/", nullptr},
        UrlCase{"tessan5://[::1:2:3:4:5:6:7:8]/", nullptr},
        UrlCase{"tessan5://import/\xff", nullptr}));

// The table above holds no special scheme, so https is added here to show that lower-casing
// applies to both kinds.
TEST(UrlSchemes, SchemeIsLowerCased) {
  EXPECT_EQ(parse_url("HTTPS://example.com/")->scheme, "https");
  EXPECT_EQ(parse_url("TeSSan5://x")->scheme, "tessan5");
}

}  // namespace
}  // namespace tessan::core
