// From picture to profile: what each kind of QR content answers, in PNG and JPEG, in the order the
// codes are read.
#include "recognition/pictures/image_profile.hpp"

#include <gtest/gtest.h>

#include <string>

#include "recognition/pictures/messages.hpp"
#include "support/pictures/picture_test_support.hpp"

namespace tessan::recognition {
namespace {

// Answers are compared with this text byte for byte, so a profile that came back reordered,
// re-spaced or cut would fail the tests below.
const std::string PROFILE = R"({"version":5,"name":"Office","server":"vpn.example.org:443"})";
const std::string OTHER_PROFILE = R"({"version":5,"name":"Home"})";

// Unpadded base64url is made of letters, digits, '-' and '_'. That is why a link can stand in a
// sentence: in "link. Keep it safe." the full stop is outside the alphabet and cannot be taken for
// payload.
std::string link_to(const std::string& profile) {
  return "tessan5://import/" + testing::base64url_unpadded(profile);
}

// Folds both outcomes into one comparable string. The "profile: " prefix keeps a success apart
// from the failure messages, none of which begins that way, so a case cannot pass with the wrong
// kind of answer.
std::string answer_for(std::string_view bytes) {
  const auto answer = profile_from_image_bytes(bytes);
  return answer.ok() ? "profile: " + answer.value() : answer.message();
}

// Has to use the same prefix as answer_for, or no success case would match.
std::string profile_answer(const std::string& profile) { return "profile: " + profile; }

// Each content makes the full trip: drawn as a QR code, encoded as PNG, decoded, read and searched
// for a profile. The three refused contents are plain text, JSON that is an array instead of an
// object, and a link whose payload is not base64url. They give the "no profile" message and not
// "no QR code", because the code itself was read.
TEST(ImageProfile, WhatACodeHoldsDecidesTheAnswer) {
  const std::string link = link_to(PROFILE);
  const std::pair<std::string, std::string> cases[] = {
      {link, profile_answer(PROFILE)},
      {"Your access: " + link + ". Keep it safe.", profile_answer(PROFILE)},
      {"\n  " + PROFILE + " \n\t", profile_answer(PROFILE)},  // whole profile, trimmed
      {"https://example.org/", std::string(messages::NO_PROFILE_IN_QR_CODE)},
      {"[1, 2, 3]", std::string(messages::NO_PROFILE_IN_QR_CODE)},
      {"tessan5://import/!!!", std::string(messages::NO_PROFILE_IN_QR_CODE)},
      {"Grüße, ünïcödé → " + link, profile_answer(PROFILE)},
  };
  for (const auto& [content, answer] : cases) {
    EXPECT_EQ(answer_for(testing::grey_png(testing::qr_picture(content))), answer) << content;
  }
}

TEST(ImageProfile, PngAndJpegVariantsAllRead) {
  const GreyPicture picture = testing::qr_picture(link_to(PROFILE), 5);
  std::vector<std::uint8_t> transparent;  // dark modules, transparent ground
  for (std::uint8_t grey : picture.pixels) {
    // Dark modules (grey 0) get alpha 255 and light ones (grey 255) get alpha 0, while the colour
    // is black everywhere. A decoder that dropped alpha would see an all-black picture; the code
    // appears only once the pixels are laid over white.
    transparent.insert(transparent.end(), {0, 0, 0, static_cast<std::uint8_t>(255 - grey)});
  }
  std::vector<std::uint8_t> grey16;
  // Writing the byte twice widens 8 bits to 16 without rounding: 0 becomes 0x0000 and 255 becomes
  // 0xFFFF. Both halves are equal, so byte order does not matter here.
  for (std::uint8_t grey : picture.pixels) grey16.insert(grey16.end(), {grey, grey});
  const std::pair<const char*, std::string> files[] = {
      {"png", testing::grey_png(picture)},
      {"interlaced png", testing::grey_png(picture, true)},
      {"transparent png", testing::encode_png(picture.width, picture.height,
                                              SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, transparent)},
      {"16-bit png",
       testing::encode_png(picture.width, picture.height, SPNG_COLOR_TYPE_GRAYSCALE, 16, grey16)},
      {"baseline jpeg", testing::encode_jpeg(picture, false)},
      {"progressive jpeg", testing::encode_jpeg(picture, true)},
      {"colour jpeg", testing::encode_jpeg(picture, false, testing::JpegKind::rgb, 75)},
      {"cmyk jpeg", testing::encode_jpeg(picture, false, testing::JpegKind::cmyk)},
  };
  for (const auto& [kind, file] : files) {
    EXPECT_EQ(answer_for(file), profile_answer(PROFILE)) << kind;
    // The same file goes in as base64 text as well, so the two entry points have to agree on every
    // variant.
    EXPECT_EQ(profile_from_image_data(testing::standard_base64(file)).value(), PROFILE) << kind;
  }
}

TEST(ImageProfile, LightCodeOnDarkGroundReads) {
  GreyPicture picture = testing::qr_picture(link_to(PROFILE));
  // Swaps dark and light over the whole picture, margin included: 0 becomes 255 and 255 becomes 0.
  for (auto& pixel : picture.pixels) pixel = static_cast<std::uint8_t>(255 - pixel);
  EXPECT_EQ(answer_for(testing::grey_png(picture)), profile_answer(PROFILE));
}

// The search has to go on after a code without a profile. Both codes sit in one picture with
// different vertical offsets, and the profile must win whichever of them is read first.
TEST(ImageProfile, ACodeWithoutProfileDoesNotHideALaterOne) {
  GreyPicture picture = testing::blank(560, 280);
  testing::draw_qr(picture, "https://example.org/welcome", 20, 60);
  testing::draw_qr(picture, link_to(PROFILE), 300, 20);
  EXPECT_EQ(answer_for(testing::grey_png(picture)), profile_answer(PROFILE));

  // With two readable codes and no profile in either, the answer is about their content, not about
  // a missing code.
  GreyPicture two_texts = testing::blank(560, 280);
  testing::draw_qr(two_texts, "https://example.org/welcome", 20, 60);
  testing::draw_qr(two_texts, "WIFI:S:Office;T:WPA;P:secret;;", 300, 60);
  EXPECT_EQ(answer_for(testing::grey_png(two_texts)), messages::NO_PROFILE_IN_QR_CODE);
}

TEST(ImageProfile, TwoProfilesGiveOneOfThemWhole) {
  GreyPicture picture = testing::blank(560, 280);
  testing::draw_qr(picture, link_to(PROFILE), 20, 20);
  testing::draw_qr(picture, link_to(OTHER_PROFILE), 300, 60);
  const std::string answer = answer_for(testing::grey_png(picture));
  // Either profile is accepted, as the test does not fix which code is read first. What it rules
  // out is a mixture: the two texts joined, or a part of one, would equal neither.
  EXPECT_TRUE(answer == profile_answer(PROFILE) || answer == profile_answer(OTHER_PROFILE))
      << answer;
}

// In UTF-8 the byte 0xE9 opens a three-byte sequence, and the space after it (0x20) is not a
// continuation byte. The content is therefore malformed as a whole, although the link in it is
// plain ASCII and intact.
TEST(ImageProfile, ContentThatIsNotUtf8CountsAsNoCode) {
  // Latin-1 bytes around a valid link: the link would be found, but the content is not UTF-8.
  const std::string latin1 = "Caf\xe9 " + link_to(PROFILE);
  EXPECT_EQ(answer_for(testing::grey_png(testing::qr_picture("Caf\u00e9 " + link_to(PROFILE)))),
            profile_answer(PROFILE))
      << "sanity: written as UTF-8 the same text reads";
  GreyPicture picture = testing::blank(400, 400);
  testing::draw_qr(picture, latin1, 20, 20, 3, /*latin1=*/true);
  EXPECT_EQ(answer_for(testing::grey_png(picture)), messages::NO_QR_CODE);

  // Beside it, a readable code without a profile still tells that a code was read.
  GreyPicture both = testing::blank(800, 400);
  testing::draw_qr(both, latin1, 20, 20, 3, /*latin1=*/true);
  testing::draw_qr(both, "https://example.org/", 500, 100);
  EXPECT_EQ(answer_for(testing::grey_png(both)), messages::NO_PROFILE_IN_QR_CODE);
}

TEST(ImageProfile, PicturesWithoutAReadableCode) {
  GreyPicture damaged = testing::qr_picture(link_to(PROFILE));
  // Blot out the middle third: far beyond what error correction restores.
  for (std::uint32_t y = damaged.height / 3; y < damaged.height * 2 / 3; ++y) {
    // Zero is dark, so this paints a solid black band over the full width. With a height of 100 it
    // covers rows 33 to 65: 100 / 3 is 33, and 100 * 2 / 3 is 66, which is excluded.
    for (std::uint32_t x = 0; x < damaged.width; ++x) damaged.pixels[y * damaged.width + x] = 0;
  }
  EXPECT_EQ(answer_for(testing::grey_png(damaged)), messages::NO_QR_CODE);
  EXPECT_EQ(answer_for(testing::grey_png(testing::blank(300, 200))), messages::NO_QR_CODE);
  EXPECT_EQ(answer_for(testing::encode_jpeg(testing::blank(300, 200), true)), messages::NO_QR_CODE);
}

// The image data text: strict standard base64, white space allowed only around it.
TEST(ImageProfile, ImageDataIsStrictBase64WithWhiteSpaceOnlyAtTheEnds) {
  // A picture whose base64 needs padding and holds `+` or `/`, so that both rules are exercised.
  std::string data;
  // Whether the base64 ends in '=' depends on the file size modulo 3, and whether it holds '+' or
  // '/' depends on the bytes, so widths 40 to 79 are tried until one picture has both.
  for (std::uint32_t width = 40; width < 80; ++width) {
    data = testing::standard_base64(testing::grey_png(testing::blank(width, 40)));
    if (data.back() == '=' && data.find_first_of("+/") != std::string::npos) break;
  }
  // If no width fitted, data still holds the last picture tried. Without padding, the case that
  // drops the last character would remove real data instead, so the test stops here.
  ASSERT_EQ(data.back(), '=');
  const std::string no_code(messages::NO_QR_CODE);
  const std::string unreadable(messages::IMAGE_UNREADABLE);
  const std::string not_an_image(messages::NOT_AN_IMAGE);

  std::string url_safe = data;
  // Turns standard base64 into base64url but keeps the padding, so the alphabet is the one thing
  // wrong with the text.
  for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
  ASSERT_NE(url_safe, data) << "the test picture's base64 must hold + or /";

  // The expected message tells how far a text got. "No QR code" means that both the base64 and the
  // PNG were decoded, since the picture is blank; "could not be read" means the text itself was
  // refused. Empty or all-space text trims to nothing, which is answered like a file of zero
  // bytes: not an image.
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

TEST(ImageProfile, ClipboardAlwaysPointsToTheScanner) {
  // The second call checks that the answer does not depend on an earlier one.
  for (int call = 0; call < 2; ++call) {
    const auto answer = clipboard_profile();
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.message(), "Use Scan QR code on this device.");
  }
}

// Tests that compare with the constants would follow a changed wording unnoticed; these literals
// do not. The 8192 in the size message has to stay in step with the limit of the decoders, which
// refuse a side of 8193.
TEST(ImageProfile, MessagesAreTheFixedTexts) {
  EXPECT_EQ(messages::IMAGE_UNREADABLE, "The image could not be read.");
  EXPECT_EQ(messages::NOT_AN_IMAGE, "This is not an image the app can read (use PNG or JPEG).");
  EXPECT_EQ(messages::IMAGE_TOO_LARGE, "The image is too large (at most 8192 by 8192 pixels).");
  EXPECT_EQ(messages::NO_QR_CODE, "No QR code was found in this image.");
  EXPECT_EQ(messages::NO_PROFILE_IN_QR_CODE, "The QR code does not hold a Tessan profile.");
}

}  // namespace
}  // namespace tessan::recognition

namespace tessan::recognition {
namespace {

// Japanese codes are often written in Shift_JIS without saying so; their text still counts as read.
TEST(ImageProfile, UndeclaredShiftJisTextIsReadAsText) {
  // The content is neither a link nor an object, so "no profile" is the right answer. "No QR code"
  // would mean that the text had been dropped as undecodable, as happens to the Latin-1 code
  // above.
  ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
  // The margin is counted in modules; four is the quiet zone the QR standard asks for around a
  // code.
  writer.setMargin(4).setEncoding(ZXing::CharacterSet::Shift_JIS);
  const ZXing::BitMatrix matrix = writer.encode(L"\u6771\u4eac\u90fd\u306e\u5730\u56f3", 0, 0);
  // Asking for size 0 by 0 gives the smallest matrix, one cell per module, so the picture is made
  // four times as large in each direction.
  GreyPicture picture = testing::blank(static_cast<std::uint32_t>(matrix.width() * 4),
                                       static_cast<std::uint32_t>(matrix.height() * 4));
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    // Integer division spreads each module over a 4 by 4 block: pixels 0 to 3 read module 0,
    // pixels 4 to 7 module 1. A set module is dark and becomes 0.
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      picture.pixels[std::size_t{y} * picture.width + x] =
          matrix.get(static_cast<int>(x / 4), static_cast<int>(y / 4)) ? 0 : 255;
    }
  }
  EXPECT_EQ(answer_for(testing::grey_png(picture)), messages::NO_PROFILE_IN_QR_CODE);
}

}  // namespace
}  // namespace tessan::recognition
