// Reading large photos: the first pass at full resolution, the later passes on the reduced picture.
// Camera-sized scenes (12 megapixels), since only pictures beyond the bound are reduced.
#include "recognition/pictures/qr_reading.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/pictures/photo_scene.hpp"
#include "support/pictures/picture_test_support.hpp"

namespace tessan::recognition {
namespace {

const std::string CONTENT =
    "tessan5://import/" +
    testing::base64url_unpadded(R"({"version":5,"name":"Office","server":"vpn.example.org:443"})");

constexpr std::uint32_t WIDTH = 4000, HEIGHT = 3000;

std::vector<std::string> contents_read(const GreyPicture& picture) {
  std::vector<std::string> read;
  read_qr_contents(picture, [&](std::string_view content) {
    read.emplace_back(content);
    return content == CONTENT;
  });
  return read;
}

TEST(QrReading, ASmallClearCodeInALargePhotoIsReadAtFullResolution) {
  // Two pixels a module: too fine for the reduced picture, where a module is under a pixel.
  const testing::PrintedCode code{CONTENT, 2500, 600, 2};
  static_assert(std::uint64_t{WIDTH} * HEIGHT > 4 * MAX_FALLBACK_PIXELS);
  EXPECT_EQ(contents_read(testing::photo_scene(WIDTH, HEIGHT, &code)),
            std::vector<std::string>{CONTENT});
}

TEST(QrReading, ALightCodeOnDarkGroundInALargePhotoIsReadByALaterPass) {
  const testing::PrintedCode code{CONTENT, 900, 1200, 9};
  GreyPicture picture = testing::photo_scene(WIDTH, HEIGHT, &code);
  for (auto& pixel : picture.pixels) pixel = static_cast<std::uint8_t>(255 - pixel);
  EXPECT_EQ(contents_read(picture), std::vector<std::string>{CONTENT});
}

TEST(QrReading, ALargePhotoWithoutACodeGivesNothing) {
  EXPECT_TRUE(contents_read(testing::photo_scene(WIDTH, HEIGHT)).empty());
}

// Slivers: halving or quartering leaves no pixel, doubling a picture one pixel wide; every pass
// must cope and read nothing.
TEST(QrReading, SliversRunEveryPassAndGiveNothing) {
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1},    {2, 1},    {1, 3},   {3, 2},
                                                           {8192, 1}, {1, 8192}, {5, 4096}};
  for (const auto& [width, height] : sizes) {
    GreyPicture picture = testing::blank(width, height);
    for (std::size_t i = 0; i < picture.pixels.size(); i += 2) picture.pixels[i] = 0;
    EXPECT_TRUE(contents_read(picture).empty()) << width << "x" << height;
  }
}

}  // namespace
}  // namespace tessan::recognition
