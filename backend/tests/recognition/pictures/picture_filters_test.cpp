// The reading passes' filters on pictures small enough to work out by hand: their rounding, how
// the border counts, over- and undershoot held within 0..255, and pictures too small to filter.
#include "recognition/pictures/picture_filters.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tessan::recognition {
namespace {

using Filter = std::function<GreyPicture(const GreyPicture&)>;

struct Case {
  std::string name;
  Filter filter;
  GreyPicture picture;
  GreyPicture expected;
};

GreyPicture even(std::uint32_t width, std::uint32_t height, std::uint8_t tone) {
  return {width, height, std::vector<std::uint8_t>(std::size_t{width} * height, tone)};
}

// A row's pixels down a column, one pixel wide.
GreyPicture column(const GreyPicture& row) { return {1, row.width, row.pixels}; }

// Each row of `row` twice, for doubling a picture one pixel high.
GreyPicture rows_twice(const GreyPicture& row) {
  GreyPicture out{row.width, 2, row.pixels};
  out.pixels.insert(out.pixels.end(), row.pixels.begin(), row.pixels.end());
  return out;
}

// Each pixel of a column twice along its row, for doubling a picture one pixel wide.
GreyPicture columns_twice(const GreyPicture& col) {
  GreyPicture out{2, col.height, {}};
  for (const std::uint8_t pixel : col.pixels) out.pixels.insert(out.pixels.end(), 2, pixel);
  return out;
}

Filter blur(std::uint32_t radius, int passes) {
  return [=](const GreyPicture& p) { return box_blurred(p, radius, passes); };
}
Filter sharpen(Sharpening mask) {
  return [=](const GreyPicture& p) { return sharpened(p, mask); };
}
Filter shrink(std::uint32_t factor) {
  return [=](const GreyPicture& p) { return shrunk(p, factor); };
}

const GreyPicture STEP{8, 1, {100, 100, 100, 100, 150, 150, 150, 150}};
const GreyPicture HARD_STEP{8, 1, {0, 0, 0, 0, 255, 255, 255, 255}};
// Catmull-Rom doubling of HARD_STEP: undershoot before the step and overshoot after it, held.
const GreyPicture HARD_STEP_DOUBLED{
    16, 1, {0, 0, 0, 0, 0, 0, 0, 52, 203, 255, 255, 255, 255, 255, 255, 255}};
const GreyPicture RAMP{8, 1, {16, 48, 80, 112, 144, 176, 208, 240}};

TEST(PictureFilters, EachGivesThePixelsWorkedOutByHand) {
  const Case cases[] = {
      {"inverted", inverted, {3, 1, {0, 255, 100}}, {3, 1, {255, 0, 155}}},
      // Means truncated: 510 / 4 is 127.
      {"shrunk by 2", shrink(2), {4, 2, {0, 255, 10, 30, 255, 0, 50, 70}}, {2, 1, {127, 40}}},
      // The fifth column and the third row fill no block and are dropped.
      {"shrunk, partial blocks",
       shrink(2),
       {5, 3, {10, 20, 30, 40, 250, 50, 60, 70, 80, 250, 250, 250, 250, 250, 250}},
       {2, 1, {35, 55}}},
      {"doubled",
       doubled,
       {2, 2, {0, 100, 100, 200}},
       {4, 4, {0, 50, 100, 100, 50, 100, 150, 150, 100, 150, 200, 200, 100, 150, 200, 200}}},
      {"softened, a row", softened, {3, 1, {0, 90, 240}}, {3, 1, {45, 110, 165}}},
      // Corners average four pixels, edges six, the middle nine.
      {"softened, a dot",
       softened,
       {3, 3, {0, 0, 0, 0, 90, 0, 0, 0, 0}},
       {3, 3, {23, 15, 23, 15, 10, 15, 23, 15, 23}}},
      {"box blurred along a row", blur(1, 1), {3, 1, {0, 0, 90}}, {3, 1, {0, 30, 60}}},
      {"box blurred down a column", blur(1, 1), {1, 3, {0, 0, 90}}, {1, 3, {0, 30, 60}}},
      {"box blurred twice", blur(1, 2), {3, 1, {0, 0, 90}}, {3, 1, {10, 30, 50}}},
      // A radius past both edges counts the edge pixels again and again.
      {"box blurred, wide radius", blur(3, 1), {2, 1, {0, 90}}, {2, 1, {39, 51}}},
      {"sharpened, an even tone", sharpen({2, 6}), even(4, 4, 77), even(4, 4, 77)},
      {"sharpened by 1", sharpen({1, 4}), STEP, {8, 1, {100, 100, 94, 83, 167, 156, 150, 150}}},
      // 1.5 times -17 is -25.5, truncated to -25.
      {"sharpened by 1.5", sharpen({1, 6}), STEP, {8, 1, {100, 100, 91, 75, 175, 159, 150, 150}}},
      {"sharpened past black and white", sharpen({1, 4}), HARD_STEP, HARD_STEP},
      {"bicubic, an even tone", doubled_bicubic, even(3, 2, 200), even(6, 4, 200)},
      {"bicubic along a row", doubled_bicubic, HARD_STEP, rows_twice(HARD_STEP_DOUBLED)},
      {"bicubic down a column", doubled_bicubic, column(HARD_STEP),
       columns_twice(column(HARD_STEP_DOUBLED))},
      // A ramp stays a ramp, 16 a step, wherever all four taps are inside the picture.
      {"bicubic, a ramp", doubled_bicubic, RAMP,
       rows_twice(
           {16, 1, {14, 22, 39, 56, 72, 88, 104, 120, 136, 152, 168, 184, 200, 217, 234, 242}})},
  };
  for (const auto& [name, filter, picture, expected] : cases) {
    const GreyPicture got = filter(picture);
    EXPECT_EQ(got.width, expected.width) << name;
    EXPECT_EQ(got.height, expected.height) << name;
    EXPECT_EQ(got.pixels, expected.pixels) << name;
  }
}

// Pictures with no pixel, one, or one row or column: each filter answers the size it should, with
// as many pixels, and reads nothing outside its input (which the sanitizer builds would catch).
TEST(PictureFilters, TinyAndEmptyPicturesKeepTheirShape) {
  struct Sized {
    std::string name;
    Filter filter;
    std::uint32_t scale_num, scale_den;  // the output's sides over the input's
  };
  const Sized filters[] = {
      {"inverted", inverted, 1, 1},       {"shrunk by 4", shrink(4), 1, 4},
      {"doubled", doubled, 2, 1},         {"softened", softened, 1, 1},
      {"box blurred", blur(3, 2), 1, 1},  {"sharpened", sharpen({3, 8}), 1, 1},
      {"bicubic", doubled_bicubic, 2, 1},
  };
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{0, 0}, {1, 1}, {1, 5}, {5, 1}, {7, 3}};
  for (const auto& [name, filter, num, den] : filters) {
    for (const auto& [width, height] : sizes) {
      GreyPicture picture = even(width, height, 40);
      if (!picture.pixels.empty()) picture.pixels.back() = 220;
      const GreyPicture got = filter(picture);
      const std::uint32_t want_width = width * num / den, want_height = height * num / den;
      SCOPED_TRACE(name + " of " + std::to_string(width) + "x" + std::to_string(height));
      EXPECT_EQ(got.width, want_width);
      EXPECT_EQ(got.height, want_height);
      EXPECT_EQ(got.pixels.size(), std::size_t{want_width} * want_height);
    }
  }
}

}  // namespace
}  // namespace tessan::recognition
