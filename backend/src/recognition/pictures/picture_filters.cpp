// The filters of the QR reading passes, each a plain loop over the pixels.
#include "recognition/pictures/picture_filters.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace tessan::recognition {
namespace {

// Index `i` held within an axis of `length` pixels: the edge extended.
std::size_t clamped(std::int64_t i, std::uint32_t length) {
  return static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, length - 1));
}

// Catmull-Rom weights, in 128ths, of the four source pixels around an output pixel a quarter of a
// pixel past the second of them; three quarters past it, the same weights in reverse order.
constexpr std::array<int, 4> CUBIC_QUARTER = {-9, 111, 29, -3};
constexpr int CUBIC_SCALE = 128;

}  // namespace

GreyPicture inverted(const GreyPicture& picture) {
  GreyPicture out{picture.width, picture.height, picture.pixels};
  for (auto& pixel : out.pixels) pixel = static_cast<std::uint8_t>(255 - pixel);
  return out;
}

GreyPicture shrunk(const GreyPicture& picture, std::uint32_t factor) {
  GreyPicture out;
  out.width = picture.width / factor;
  out.height = picture.height / factor;
  out.pixels.resize(std::size_t{out.width} * out.height);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    for (std::uint32_t x = 0; x < out.width; ++x) {
      std::uint32_t sum = 0;
      for (std::uint32_t dy = 0; dy < factor; ++dy) {
        const std::uint8_t* row = picture.pixels.data() +
                                  std::size_t{y * factor + dy} * picture.width +
                                  std::size_t{x} * factor;
        for (std::uint32_t dx = 0; dx < factor; ++dx) sum += row[dx];
      }
      out.pixels[std::size_t{y} * out.width + x] =
          static_cast<std::uint8_t>(sum / (factor * factor));
    }
  }
  return out;
}

GreyPicture doubled(const GreyPicture& picture) {
  GreyPicture out;
  out.width = picture.width * 2;
  out.height = picture.height * 2;
  out.pixels.resize(std::size_t{out.width} * out.height);
  const auto at = [&](std::uint32_t x, std::uint32_t y) -> std::uint32_t {
    x = std::min(x, picture.width - 1);
    y = std::min(y, picture.height - 1);
    return picture.pixels[std::size_t{y} * picture.width + x];
  };
  for (std::uint32_t y = 0; y < out.height; ++y) {
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const std::uint32_t sx = x / 2, sy = y / 2;
      const std::uint32_t nx = sx + (x & 1), ny = sy + (y & 1);
      const std::uint32_t sum = at(sx, sy) + at(nx, sy) + at(sx, ny) + at(nx, ny);
      out.pixels[std::size_t{y} * out.width + x] = static_cast<std::uint8_t>((sum + 2) / 4);
    }
  }
  return out;
}

GreyPicture softened(const GreyPicture& picture) {
  GreyPicture out{picture.width, picture.height, picture.pixels};
  const std::uint32_t w = picture.width, h = picture.height;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint32_t top = y == 0 ? 0 : y - 1, bottom = std::min(y + 1, h - 1);
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t left = x == 0 ? 0 : x - 1, right = std::min(x + 1, w - 1);
      std::uint32_t sum = 0;
      for (std::uint32_t sy = top; sy <= bottom; ++sy) {
        const std::uint8_t* row = picture.pixels.data() + std::size_t{sy} * w;
        for (std::uint32_t sx = left; sx <= right; ++sx) sum += row[sx];
      }
      const std::uint32_t count = (bottom - top + 1) * (right - left + 1);
      out.pixels[std::size_t{y} * w + x] = static_cast<std::uint8_t>((sum + count / 2) / count);
    }
  }
  return out;
}

// Both directions slide a running sum; down the columns it is a row of sums, so that memory is
// read in order.
GreyPicture box_blurred(const GreyPicture& picture, std::uint32_t radius, int passes) {
  GreyPicture out{picture.width, picture.height, picture.pixels};
  const std::uint32_t w = picture.width, h = picture.height;
  if (w == 0 || h == 0) return out;  // halving a picture one pixel high leaves none
  const std::uint32_t count = 2 * radius + 1;
  std::vector<std::uint8_t> line(w);
  std::vector<std::uint8_t> across(out.pixels.size());
  std::vector<std::uint32_t> sums(w);
  for (int pass = 0; pass < passes; ++pass) {
    for (std::uint32_t y = 0; y < h; ++y) {
      std::uint8_t* row = out.pixels.data() + std::size_t{y} * w;
      std::uint8_t* into = across.data() + std::size_t{y} * w;
      std::copy(row, row + w, line.begin());
      std::uint32_t sum = 0;
      for (std::int64_t i = -std::int64_t{radius}; i <= radius; ++i) sum += line[clamped(i, w)];
      for (std::uint32_t x = 0; x < w; ++x) {
        into[x] = static_cast<std::uint8_t>((sum + count / 2) / count);
        sum += line[clamped(std::int64_t{x} + radius + 1, w)];
        sum -= line[clamped(std::int64_t{x} - radius, w)];
      }
    }
    const auto row_of = [&](std::int64_t y) { return across.data() + clamped(y, h) * w; };
    std::fill(sums.begin(), sums.end(), 0);
    for (std::int64_t i = -std::int64_t{radius}; i <= radius; ++i) {
      const std::uint8_t* row = row_of(i);
      for (std::uint32_t x = 0; x < w; ++x) sums[x] += row[x];
    }
    for (std::uint32_t y = 0; y < h; ++y) {
      std::uint8_t* into = out.pixels.data() + std::size_t{y} * w;
      for (std::uint32_t x = 0; x < w; ++x) {
        into[x] = static_cast<std::uint8_t>((sums[x] + count / 2) / count);
      }
      const std::uint8_t* entering = row_of(std::int64_t{y} + radius + 1);
      const std::uint8_t* leaving = row_of(std::int64_t{y} - radius);
      for (std::uint32_t x = 0; x < w; ++x) sums[x] += entering[x] - leaving[x];
    }
  }
  return out;
}

GreyPicture sharpened(const GreyPicture& picture, Sharpening mask) {
  GreyPicture out = box_blurred(picture, mask.radius, 2);
  for (std::size_t i = 0; i < out.pixels.size(); ++i) {
    const int pixel = picture.pixels[i];
    const int value = pixel + (mask.amount_quarters * (pixel - out.pixels[i])) / 4;
    out.pixels[i] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
  }
  return out;
}

GreyPicture doubled_bicubic(const GreyPicture& picture) {
  const std::uint32_t w = picture.width, h = picture.height;
  if (w == 0 || h == 0) return {};
  // The four source indices and weights of output index o along an axis of `length`.
  const auto taps = [&](std::uint32_t o, std::uint32_t length, std::array<std::size_t, 4>& index,
                        std::array<int, 4>& weight) {
    const std::int64_t i = o / 2;
    const std::int64_t start = (o & 1) ? i - 1 : i - 2;
    for (int k = 0; k < 4; ++k) {
      index[k] = clamped(start + k, length);
      weight[k] = (o & 1) ? CUBIC_QUARTER[k] : CUBIC_QUARTER[3 - k];
    }
  };
  // Across first, into a wider picture of unscaled sums, then down.
  const std::uint32_t out_w = 2 * w, out_h = 2 * h;
  std::vector<std::array<std::size_t, 4>> column_index(out_w);
  std::vector<std::array<int, 4>> column_weight(out_w);
  for (std::uint32_t x = 0; x < out_w; ++x) taps(x, w, column_index[x], column_weight[x]);
  std::vector<std::int32_t> across(std::size_t{out_w} * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = picture.pixels.data() + std::size_t{y} * w;
    std::int32_t* into = across.data() + std::size_t{y} * out_w;
    for (std::uint32_t x = 0; x < out_w; ++x) {
      const auto& index = column_index[x];
      const auto& weight = column_weight[x];
      into[x] = weight[0] * row[index[0]] + weight[1] * row[index[1]] + weight[2] * row[index[2]] +
                weight[3] * row[index[3]];
    }
  }
  std::array<std::size_t, 4> index{};
  std::array<int, 4> weight{};
  GreyPicture out{out_w, out_h, std::vector<std::uint8_t>(std::size_t{out_w} * out_h)};
  constexpr int TOTAL = CUBIC_SCALE * CUBIC_SCALE;
  for (std::uint32_t y = 0; y < out_h; ++y) {
    taps(y, h, index, weight);
    const std::int32_t* rows[4];
    for (int k = 0; k < 4; ++k) rows[k] = across.data() + index[k] * out_w;
    std::uint8_t* out_row = out.pixels.data() + std::size_t{y} * out_w;
    for (std::uint32_t x = 0; x < out_w; ++x) {
      const std::int64_t sum =
          std::int64_t{weight[0]} * rows[0][x] + std::int64_t{weight[1]} * rows[1][x] +
          std::int64_t{weight[2]} * rows[2][x] + std::int64_t{weight[3]} * rows[3][x];
      out_row[x] =
          static_cast<std::uint8_t>(std::clamp<std::int64_t>((sum + TOTAL / 2) / TOTAL, 0, 255));
    }
  }
  return out;
}

// Each inlines the filters it calls (flatten), so that they are compiled for its constant factors
// and radii and their divisions become multiplications: this shows in the time of a picture without
// a code, where every pass runs.
namespace {
constexpr Sharpening HALF_SHARPENING{2, 6};    // amount 1.5, on the halved picture
constexpr Sharpening STRONG_SHARPENING{3, 8};  // amount 2
constexpr Sharpening LIGHT_SHARPENING{2, 4};   // amount 1, after bicubic doubling
}  // namespace

[[gnu::flatten]] GreyPicture halved(const GreyPicture& picture) { return shrunk(picture, 2); }
[[gnu::flatten]] GreyPicture quartered(const GreyPicture& picture) { return shrunk(picture, 4); }
[[gnu::flatten]] GreyPicture half_sharpened(const GreyPicture& picture) {
  return sharpened(shrunk(picture, 2), HALF_SHARPENING);
}
[[gnu::flatten]] GreyPicture strongly_sharpened(const GreyPicture& picture) {
  return sharpened(picture, STRONG_SHARPENING);
}
[[gnu::flatten]] GreyPicture twice_sharpened(const GreyPicture& picture) {
  return sharpened(doubled_bicubic(picture), LIGHT_SHARPENING);
}

}  // namespace tessan::recognition
