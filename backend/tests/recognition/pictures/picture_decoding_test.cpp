// PNG and JPEG decoding: which files decode, which fail as unreadable, and where the limits fall.
#include "recognition/pictures/picture_decoding.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "recognition/pictures/image_profile.hpp"
#include "recognition/pictures/messages.hpp"
#include "support/pictures/picture_test_support.hpp"

namespace tessan::recognition {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

const std::string NOT_AN_IMAGE(messages::NOT_AN_IMAGE);
const std::string TOO_LARGE(messages::IMAGE_TOO_LARGE);
const std::string NO_QR_CODE(messages::NO_QR_CODE);

// Runs the whole path from bytes to profile, so the message shows how far a file got. For pictures
// without a code, NO_QR_CODE is the sign of success in this file: the decoder finished and the
// search for codes ran. NOT_AN_IMAGE and TOO_LARGE mean that it never came to that.
std::string answer_for(std::string_view bytes) {
  const auto answer = profile_from_image_bytes(bytes);
  return answer.ok() ? "profile: " + answer.value() : answer.message();
}

// Uses the folder set at build time; the environment is not consulted here.
fs::path pngsuite() { return fs::path(TESSAN_SHARED_TESTDATA) / "pngsuite"; }

TEST(PngSuite, ValidFilesDecodeAndCorruptOnesAreRefused) {
  if (!fs::is_directory(pngsuite())) GTEST_SKIP() << "PNG suite not found at " << pngsuite();
  int valid = 0, corrupt = 0;
  for (const auto& entry : fs::directory_iterator(pngsuite())) {
    if (entry.path().extension() != ".png") continue;
    // In this suite a leading 'x' marks the deliberately corrupt files. Every other PNG has to
    // decode, whatever its colour type or depth.
    const bool is_corrupt = entry.path().filename().string().front() == 'x';
    EXPECT_EQ(answer_for(read_file(entry.path())), is_corrupt ? NOT_AN_IMAGE : NO_QR_CODE)
        << entry.path().filename();
    ++(is_corrupt ? corrupt : valid);
  }
  // A folder that is nearly empty would otherwise pass, because the loop would have next to
  // nothing to check.
  EXPECT_GT(valid, 100);
  EXPECT_GT(corrupt, 10);
}

// The suite holds each basic picture plain (basn) and interlaced (basi); both must give the same
// grey.
TEST(PngSuite, InterlacedPicturesMatchTheirPlainTwins) {
  if (!fs::is_directory(pngsuite())) GTEST_SKIP() << "PNG suite not found at " << pngsuite();
  int pairs = 0;
  for (const auto& entry : fs::directory_iterator(pngsuite())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("basi", 0) != 0) continue;
    const auto interlaced = decode_png(read_file(entry.path()));
    // Only the fourth letter differs between twins: for basi2c08.png, substr(4) is "2c08.png" and
    // the twin is basn2c08.png.
    const auto plain = decode_png(read_file(pngsuite() / ("basn" + name.substr(4))));
    // The values are read below, so both results must be successes first; a missing twin stops the
    // test here as well.
    ASSERT_TRUE(interlaced.ok() && plain.ok()) << name;
    EXPECT_EQ(interlaced.value().width, plain.value().width) << name;
    // Height needs no check of its own: with equal widths, equal pixel counts mean equal heights.
    EXPECT_EQ(interlaced.value().pixels, plain.value().pixels) << name;
    ++pairs;
  }
  EXPECT_GT(pairs, 10);
}

TEST(PngDecoding, GreyIsLuminanceWithTransparencyOverWhite) {
  // One pixel each: red, green, blue, 16-bit white, half-transparent black, fully transparent
  // black.
  const std::vector<std::uint8_t> rgba8 = {255, 0,   0, 255, 0, 255, 0, 255, 0, 0,
                                           255, 255, 0, 0,   0, 128, 0, 0,   0, 0};
  const auto eight =
      decode_png(testing::encode_png(5, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, rgba8));
  ASSERT_TRUE(eight.ok());
  // The usual luma weights 0.299, 0.587 and 0.114, rounded to nearest: 255 * 0.299 = 76.2 gives
  // 76, 255 * 0.587 = 149.7 gives 150, 255 * 0.114 = 29.1 gives 29. Black at alpha 128 lets 255 -
  // 128 = 127 of the white ground through, and at alpha 0 all 255 of it.
  EXPECT_EQ(eight.value().pixels, (std::vector<std::uint8_t>{76, 150, 29, 127, 255}));

  // 16-bit samples are big-endian in the file; 0x8080 of 0xFFFF is half way, 128 of 255.
  const std::vector<std::uint8_t> grey16 = {0xFF, 0xFF, 0x80, 0x80, 0x00, 0x00};
  const auto sixteen = decode_png(testing::encode_png(3, 1, SPNG_COLOR_TYPE_GRAYSCALE, 16, grey16));
  ASSERT_TRUE(sixteen.ok());
  // The samples are exact multiples of 257 (0x8080 is 128 * 257, 0xFFFF is 255 * 257), so the
  // result does not hang on how the reduction to 8 bits rounds.
  EXPECT_EQ(sixteen.value().pixels, (std::vector<std::uint8_t>{255, 128, 0}));
}

// A PNG made of a signature, an IHDR and an IEND: enough for the checks made before any pixel.
std::string png_header_only(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                            std::uint8_t colour_type) {
  // The checksum that PNG puts after each chunk: it starts from all ones, takes the low bit first
  // and is inverted at the end. It has to be right, so that a case is judged by the size in its
  // header and not by a damaged chunk.
  const auto crc32 = [](std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    // The byte must be unsigned: where char is signed, 0x89 would be extended to 0xFFFFFF89 and
    // disturb the upper bits of the checksum.
    for (unsigned char byte : bytes) {
      crc ^= byte;
      // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
      // is applied or left out without a branch.
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
  };
  // PNG stores integers with the highest byte first; each cast keeps the low eight bits. A width
  // of 8193 (0x2001) becomes 00 00 20 01.
  const auto be32 = [](std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  const auto chunk = [&](std::string_view type, const std::string& body) {
    const std::string typed = std::string(type) + body;
    // The length counts the body alone, while the checksum covers type and body. IHDR therefore
    // announces 13, and IEND announces 0 but still has a checksum over its four letters.
    return be32(static_cast<std::uint32_t>(body.size())) + typed + be32(crc32(typed));
  };
  // Thirteen bytes: width, height, depth, colour type, then compression, filter and interlace
  // method, all zero, so the picture counts as not interlaced.
  const std::string ihdr =
      be32(width) + be32(height) + std::string{char(depth), char(colour_type), 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IEND", "");
}

// None of these files holds image data, so TOO_LARGE can only come from the header. There are two
// separate limits: the side, which 8193 by 1 breaks with hardly any pixels, and the memory. 8192
// by 8192 is 64 Mi pixels, so 4 bytes per pixel make exactly 256 MiB and still pass, while 6 or 8
// bytes do not.
TEST(PngDecoding, LimitsAreCheckedBeforeDecoding) {
  struct Case {
    std::uint32_t width, height;
    std::uint8_t depth, colour_type;
    const std::string& answer;
  };
  const Case cases[] = {
      {8193, 1, 1, SPNG_COLOR_TYPE_GRAYSCALE, TOO_LARGE},
      {1, 8193, 8, SPNG_COLOR_TYPE_TRUECOLOR, TOO_LARGE},
      {8192, 8192, 16, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, TOO_LARGE},  // 512 MiB of pixels
      {8192, 8192, 16, SPNG_COLOR_TYPE_TRUECOLOR, TOO_LARGE},        // 384 MiB
      // Exactly 256 MiB and less pass the limits; with no image data they then fail to decode.
      {8192, 8192, 8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, NOT_AN_IMAGE},
      {8192, 8192, 16, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, NOT_AN_IMAGE},
      {8192, 8192, 8, SPNG_COLOR_TYPE_GRAYSCALE, NOT_AN_IMAGE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer_for(png_header_only(c.width, c.height, c.depth, c.colour_type)), c.answer)
        << c.width << "x" << c.height << " depth " << int(c.depth) << " type "
        << int(c.colour_type);
  }
}

// The side limit is inclusive. Together with the 8193 cases above, this pins it from both sides,
// for width and for height.
TEST(PngDecoding, WidestAllowedPictureDecodes) {
  EXPECT_EQ(answer_for(testing::grey_png(testing::blank(8192, 1))), NO_QR_CODE);
  EXPECT_EQ(answer_for(testing::grey_png(testing::blank(1, 8192))), NO_QR_CODE);
}

// The whole literal, embedded zero bytes included.
template <std::size_t N>
std::string bytes_of(const char (&literal)[N]) {
  // N counts the terminating zero of the literal, which is left out. Building the string from the
  // pointer alone would stop at the first embedded zero, for the GIF after "GIF89a" and one more
  // byte.
  return std::string(literal, N - 1);
}

TEST(Formats, OnlyPngAndJpegSignaturesAreDecoded) {
  const std::string png = testing::grey_png(testing::blank(16, 16));
  const std::string jpeg = testing::encode_jpeg(testing::blank(16, 16), false);
  // Two entries have a correct signature followed by zero bytes: the signature is needed, but it
  // is not enough. They get the same message as a foreign format.
  const std::string others[] = {
      "",
      bytes_of(
          "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
          "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;"),
      bytes_of("BM\x3a\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x01\x00\x00\x00"
               "\x01\x00\x00\x00\x01\x00\x18\x00"),
      bytes_of("RIFF\x1a\x00\x00\x00WEBPVP8L\x0d\x00\x00\x00\x2f\x00\x00\x00\x10\x07\x10\x11\x11"
               "\x88\x88\xfe\x07\x00"),
      "tessan5://import/eyJ9",
      "{\"profile\": true}",
      png.substr(0, 7),  // signature cut short
      "\x89PNG\r\n\x1a\n" + std::string(40, '\0'),
      jpeg.substr(0, 2),  // FF D8 alone is no JPEG signature
      "\xff\xd8\xff" + std::string(40, '\0'),
      png.substr(1),  // the signature must lead
      " " + jpeg,
  };
  for (const std::string& bytes : others) {
    EXPECT_EQ(answer_for(bytes), NOT_AN_IMAGE) << bytes.substr(0, 12);
  }
  // The untouched files decode, so the shortened and shifted copies fail because of what was done
  // to them and not because of the pictures they came from.
  EXPECT_EQ(answer_for(png), NO_QR_CODE);
  EXPECT_EQ(answer_for(jpeg), NO_QR_CODE);
}

TEST(Truncation, CutFilesAreRefused) {
  const GreyPicture picture = testing::qr_picture("https://example.org/tessan");
  const std::pair<const char*, std::string> files[] = {
      {"png", testing::grey_png(picture)},
      {"interlaced png", testing::grey_png(picture, true)},
      {"baseline jpeg", testing::encode_jpeg(picture, false)},
      {"progressive jpeg", testing::encode_jpeg(picture, true)},
  };
  for (const auto& [kind, file] : files) {
    // The whole file must give up its code first; otherwise the refusals below would prove
    // nothing.
    ASSERT_EQ(answer_for(file), messages::NO_PROFILE_IN_QR_CODE) << kind;
    // A file of 1000 bytes is cut to 100, 500, 900 and 970. Even when most of the picture is
    // there, the part that was decoded must not be searched for a code. The files are well over 30
    // bytes long, so the last subtraction cannot wrap around.
    for (std::size_t keep :
         {file.size() / 10, file.size() / 2, file.size() * 9 / 10, file.size() - 30}) {
      EXPECT_EQ(answer_for(file.substr(0, keep)), NOT_AN_IMAGE) << kind << " cut to " << keep;
    }
  }
}

// The size in the header is replaced while the image data stays that of a 16 by 16 picture, so
// huge sizes cost nothing to build. The 384 MiB below are 64 Mi pixels times three components
// times two bytes per coefficient.
TEST(JpegDecoding, Limits) {
  const GreyPicture small = testing::blank(16, 16);
  EXPECT_EQ(answer_for(testing::with_jpeg_size(testing::encode_jpeg(small, false), 8193, 16)),
            TOO_LARGE);
  EXPECT_EQ(answer_for(testing::with_jpeg_size(testing::encode_jpeg(small, false), 16, 8193)),
            TOO_LARGE);
  // Within the pixel limit, so it gets as far as the missing image data.
  EXPECT_EQ(answer_for(testing::with_jpeg_size(testing::encode_jpeg(small, false), 8192, 8192)),
            NOT_AN_IMAGE);
  // A progressive colour file keeps all its coefficients, about 384 MiB at this size: over the
  // memory left once the grey pixels are counted.
  EXPECT_EQ(answer_for(testing::with_jpeg_size(
                testing::encode_jpeg(small, true, testing::JpegKind::rgb, 100), 8192, 8192)),
            TOO_LARGE);
}

// Each further scan can go over the picture again, so decoding time grows with the number of scans
// even when the dimensions are small and no size limit applies.
TEST(JpegDecoding, EndlessProgressiveScansAreRefused) {
  const GreyPicture picture = testing::qr_picture("https://example.org/scans");
  int scans = 0;
  const std::string jpeg = testing::jpeg_with_many_scans(picture, &scans);
  // Makes sure that the helper really went over the limit. If MAX_JPEG_SCANS were raised above
  // what it produces, the test would stop here instead of expecting an allowed file to be refused.
  ASSERT_GT(scans, MAX_JPEG_SCANS);
  EXPECT_EQ(answer_for(jpeg), NOT_AN_IMAGE) << scans << " scans";
  // The same picture as an ordinary progressive file is read, so it is the number of scans that
  // decides.
  EXPECT_EQ(answer_for(testing::encode_jpeg(picture, true)), messages::NO_PROFILE_IN_QR_CODE);
}

TEST(JpegDecoding, ColourAndCmykBecomeTheSameGrey) {
  // JPEG works in blocks of 8 by 8 pixels. The step from black to white at x = 32 falls on a block
  // border, so each block is flat and loses next to nothing, which is what makes the narrow
  // tolerance below possible.
  GreyPicture steps = testing::blank(64, 8);
  for (std::uint32_t x = 0; x < 64; ++x) {
    for (std::uint32_t y = 0; y < 8; ++y)
      steps.pixels[y * 64 + x] = static_cast<std::uint8_t>(x < 32 ? 0 : 255);
  }
  // CMYK counts ink and not light, so a decoder that took it the wrong way round would give 255
  // for 0, far outside the tolerance.
  for (auto kind : {testing::JpegKind::grey, testing::JpegKind::rgb, testing::JpegKind::cmyk}) {
    const auto decoded = decode_jpeg(testing::encode_jpeg(steps, false, kind, 100));
    ASSERT_TRUE(decoded.ok()) << static_cast<int>(kind);
    // Keeps the index below in range for both pictures.
    ASSERT_EQ(decoded.value().pixels.size(), steps.pixels.size());
    // Seven shares no factor with the width of 64, so the samples land in different columns from
    // row to row, in both the black and the white half.
    for (std::size_t i = 0; i < steps.pixels.size(); i += 7) {
      EXPECT_NEAR(decoded.value().pixels[i], steps.pixels[i], 8)
          << "kind " << static_cast<int>(kind) << " at " << i;
    }
  }
}

}  // namespace
}  // namespace tessan::recognition
