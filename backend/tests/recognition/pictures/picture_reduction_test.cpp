// Reduction to a bounded number of pixels: the size chosen for every shape, and area averaging that
// weighs each source pixel by the share of it an output pixel covers.
#include "recognition/pictures/picture_reduction.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "recognition/pictures/qr_reading.hpp"

namespace tessan::recognition {
namespace {

TEST(PictureReduction, SizeStaysWithinTheBoundAndKeepsTheShape) {
  struct Case {
    std::uint32_t width, height;
    std::uint64_t max_pixels;
  };
  const Case cases[] = {
      {4000, 3000, MAX_FALLBACK_PIXELS},
      {8192, 8192, MAX_FALLBACK_PIXELS},
      {3000, 4000, MAX_FALLBACK_PIXELS},
      {8192, 193, MAX_FALLBACK_PIXELS},
      {1537, 1024, MAX_FALLBACK_PIXELS},
      {6000, 4000, 1000},
      {8192, 2, 100},  // a sliver: the short side cannot shrink below one pixel
      {2, 8192, 100},
      {5, 5, 1},
  };
  for (const auto& [width, height, max_pixels] : cases) {
    const PictureSize size = reduced_size(width, height, max_pixels);
    SCOPED_TRACE(testing::Message() << width << "x" << height << " to " << max_pixels);
    EXPECT_LE(std::uint64_t{size.width} * size.height, max_pixels);
    EXPECT_GE(size.width, 1u);
    EXPECT_GE(size.height, 1u);
    EXPECT_LE(size.width, width);
    EXPECT_LE(size.height, height);
    if (size.width > 1 && size.height > 1) {
      // The shape within a pixel, and no more than a row or column of the bound left unused.
      const double ratio = double(width) / height;
      EXPECT_NEAR(double(size.width) / size.height, ratio, ratio * 2.0 / size.height + 1e-9);
      EXPECT_GT(std::uint64_t{size.width + 1} * (size.height + 1), max_pixels);
    }
  }
}

TEST(PictureReduction, PicturesWithinTheBoundAreLeftAlone) {
  for (const auto& [width, height] : {std::pair{1536u, 1024u}, {8192u, 1u}, {1u, 8192u}}) {
    const PictureSize size = reduced_size(width, height, MAX_FALLBACK_PIXELS);
    EXPECT_EQ(size.width, width);
    EXPECT_EQ(size.height, height);
  }
  const GreyPicture small{3, 1, {10, 20, 30}};
  EXPECT_EQ(reduced_to(small, 3).pixels, small.pixels);
}

TEST(PictureReduction, EachOutputPixelIsTheMeanOfTheAreaItCovers) {
  struct Case {
    GreyPicture picture;
    std::uint64_t max_pixels = 0;
    GreyPicture expected;
  };
  const Case cases[] = {
      // Whole blocks: 2x2 means.
      {{4, 2, {0, 255, 10, 30, 255, 0, 50, 70}}, 2, {2, 1, {128, 40}}},
      // Three pixels into two: the middle one counts a third to each side.
      {{3, 1, {0, 90, 240}}, 2, {2, 1, {30, 190}}},
      {{1, 3, {0, 90, 240}}, 2, {1, 2, {30, 190}}},
      // Both axes at once, by a factor that is not whole: 3x3 into 2x2.
      {{3, 3, {0, 0, 90, 0, 0, 90, 90, 90, 180}}, 4, {2, 2, {0, 60, 60, 120}}},
  };
  for (const auto& [picture, max_pixels, expected] : cases) {
    const GreyPicture reduced = reduced_to(picture, max_pixels);
    EXPECT_EQ(reduced.width, expected.width);
    EXPECT_EQ(reduced.height, expected.height);
    EXPECT_EQ(reduced.pixels, expected.pixels)
        << picture.width << "x" << picture.height << " to " << max_pixels;
  }
}

TEST(PictureReduction, AnEvenToneStaysEvenAtAnyFactorAndLargestSize) {
  // Weights that do not add up, or sums that overflow, show as a tone that drifts or wraps.
  for (const std::uint8_t tone : {std::uint8_t{1}, std::uint8_t{128}, std::uint8_t{255}}) {
    for (const auto& [width, height] : {std::pair{8192u, 8192u}, {4000u, 3000u}, {999u, 7u}}) {
      const GreyPicture picture{width, height,
                                std::vector<std::uint8_t>(std::size_t{width} * height, tone)};
      const GreyPicture reduced = reduced_to(picture, width == 999 ? 500 : MAX_FALLBACK_PIXELS);
      ASSERT_EQ(reduced.pixels.size(), std::size_t{reduced.width} * reduced.height);
      for (const std::uint8_t pixel : reduced.pixels) ASSERT_EQ(pixel, tone) << width;
    }
  }
}

}  // namespace
}  // namespace tessan::recognition
