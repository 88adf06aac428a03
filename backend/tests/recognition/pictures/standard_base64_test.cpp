// The image data text: strict standard base64, white space allowed only around it.
#include "recognition/pictures/standard_base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "recognition/pictures/image_profile.hpp"
#include "recognition/pictures/messages.hpp"
#include "recognition/pictures/picture_test_support.hpp"

namespace tessan::recognition {
namespace {

struct Base64Case {
  const char* text;
  std::optional<std::string> bytes;
};

TEST(StandardBase64, DecodesOnlyCanonicalPaddedText) {
  const Base64Case cases[] = {
      {"", std::string()},
      {"TWFu", std::string("Man")},
      {"TWE=", std::string("Ma")},
      {"TQ==", std::string("M")},
      {"+/+/", std::string("\xfb\xff\xbf")},
      {"TWE", std::nullopt},  // padding missing
      {"TQ", std::nullopt},
      {"TQ=", std::nullopt},
      {"TQ===", std::nullopt},  // padding too long
      {"T===", std::nullopt},
      {"====", std::nullopt},
      {"TW=u", std::nullopt},  // padding inside
      {"TQ==TQ==", std::nullopt},
      {"TWF=", std::nullopt},  // leftover bits not zero
      {"TR==", std::nullopt},
      {"-_-_", std::nullopt},  // URL-safe alphabet
      {"TW Fu", std::nullopt},
      {"TW\nFu", std::nullopt},
      {"TWFu\n", std::nullopt},  // trimming is the caller's step
  };
  for (const Base64Case& c : cases) {
    EXPECT_EQ(decode_standard_base64(c.text), c.bytes) << '"' << c.text << '"';
  }
}

TEST(StandardBase64, EveryByteValueRoundTrips) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  for (std::size_t length : {0u, 1u, 2u, 3u, 254u, 255u, 256u}) {
    const std::string part = bytes.substr(0, length);
    EXPECT_EQ(decode_standard_base64(testing::standard_base64(part)), part) << length;
  }
}

TEST(ImageData, WhiteSpaceOnlyAtTheEndsAndStrictBase64) {
  // A picture whose base64 needs padding and holds `+` or `/`, so that both rules are exercised.
  std::string data;
  for (std::uint32_t width = 40; width < 80; ++width) {
    data = testing::standard_base64(testing::grey_png(testing::blank(width, 40)));
    if (data.back() == '=' && data.find_first_of("+/") != std::string::npos) break;
  }
  ASSERT_EQ(data.back(), '=');
  const std::string no_code(messages::NO_QR_CODE);
  const std::string unreadable(messages::IMAGE_UNREADABLE);
  const std::string not_an_image(messages::NOT_AN_IMAGE);

  std::string url_safe = data;
  for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
  ASSERT_NE(url_safe, data) << "the test picture's base64 must hold + or /";

  const std::pair<std::string, std::string> cases[] = {
      {data, no_code},
      {" \t\r\n" + data + "\n\n ", no_code},
      {"\u00a0\u2028" + data + "\u3000", no_code},  // Unicode white space is trimmed too
      {data.substr(0, 40) + "\n" + data.substr(40), unreadable},  // line break inside
      {data.substr(0, 40) + " " + data.substr(40), unreadable},
      {data.substr(0, data.size() - 1), unreadable},  // final padding dropped
      {url_safe, unreadable},
      {"\xef\xbb\xbf" + data, unreadable},  // a byte-order mark is not white space
      {"", not_an_image},
      {" \n\t ", not_an_image},
  };
  for (const auto& [text, message] : cases) {
    const auto answer = profile_from_image_data(text);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.message(), message) << text.substr(0, 60);
  }
}

}  // namespace
}  // namespace tessan::recognition
