// Area-averaging reduction in integer arithmetic, one axis after the other. Along an axis of n
// source pixels reduced to m, source pixel i spans [i*m, (i+1)*m) and output pixel j spans
// [j*n, (j+1)*n) in units of 1/(n*m) of the axis, so every overlap is a whole number and the
// weights of one output pixel add up to exactly n.
#include "recognition/pictures/picture_reduction.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace tessan::recognition {
namespace {

struct Tap {
  std::uint32_t source;
  std::uint32_t weight;
};

// For each output pixel of an axis, the source pixels it covers with their weights.
struct AxisTaps {
  std::vector<std::uint32_t> first;  // index into taps of output pixel j's first tap; m + 1 entries
  std::vector<Tap> taps;
};

AxisTaps axis_taps(std::uint32_t n, std::uint32_t m) {
  AxisTaps axis;
  axis.first.reserve(std::size_t{m} + 1);
  axis.taps.reserve(std::size_t{n} + m);
  for (std::uint64_t j = 0; j < m; ++j) {
    axis.first.push_back(static_cast<std::uint32_t>(axis.taps.size()));
    const std::uint64_t start = j * n, end = (j + 1) * n;
    for (std::uint64_t i = start / m; i * m < end; ++i) {
      const std::uint64_t overlap = std::min(end, (i + 1) * m) - std::max(start, i * m);
      axis.taps.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(overlap)});
    }
  }
  axis.first.push_back(static_cast<std::uint32_t>(axis.taps.size()));
  return axis;
}

}  // namespace

PictureSize reduced_size(std::uint32_t width, std::uint32_t height, std::uint64_t max_pixels) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels <= max_pixels) return {width, height};
  const double scale = std::sqrt(static_cast<double>(max_pixels) / static_cast<double>(pixels));
  auto side = [&](std::uint32_t length) {
    return std::clamp<std::uint32_t>(static_cast<std::uint32_t>(length * scale), 1, length);
  };
  PictureSize size{side(width), side(height)};
  // Rounding may leave a pixel row too many; a sliver of a picture has no room to give.
  while (std::uint64_t{size.width} * size.height > max_pixels) {
    if (size.width >= size.height && size.width > 1) {
      --size.width;
    } else {
      --size.height;
    }
  }
  return size;
}

GreyPicture reduced_to(const GreyPicture& picture, std::uint64_t max_pixels) {
  const PictureSize size = reduced_size(picture.width, picture.height, max_pixels);
  if (size.width == picture.width && size.height == picture.height) return picture;
  const AxisTaps across = axis_taps(picture.width, size.width);
  const AxisTaps down = axis_taps(picture.height, size.height);

  // Each source row is reduced across into `row` once, then added into the output rows it covers:
  // at most two, the one being summed and the next, so only two rows of sums are held. Nothing is
  // divided until an output row is complete: a sum is at most 255 times the source's pixel count.
  GreyPicture out{size.width, size.height,
                  std::vector<std::uint8_t>(std::size_t{size.width} * size.height)};
  const std::uint64_t total = std::uint64_t{picture.width} * picture.height;
  std::vector<std::uint32_t> row(size.width);
  std::vector<std::uint64_t> sums(size.width, 0), next_sums(size.width, 0);
  std::uint32_t summing = 0;  // the output row whose sums are in `sums`
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* source = picture.pixels.data() + std::size_t{y} * picture.width;
    for (std::uint32_t x = 0; x < size.width; ++x) {
      std::uint32_t sum = 0;
      for (std::uint32_t t = across.first[x]; t < across.first[x + 1]; ++t) {
        sum += source[across.taps[t].source] * across.taps[t].weight;
      }
      row[x] = sum;
    }
    // The output rows that source row y falls in: `summing`, and perhaps the one after it.
    for (std::uint32_t out_y = summing;
         out_y < size.height &&
         std::uint64_t{out_y} * picture.height < std::uint64_t{y + 1} * size.height;
         ++out_y) {
      std::uint64_t weight = 0;
      for (std::uint32_t t = down.first[out_y]; t < down.first[out_y + 1]; ++t) {
        if (down.taps[t].source == y) weight = down.taps[t].weight;
      }
      std::uint64_t* into = out_y == summing ? sums.data() : next_sums.data();
      for (std::uint32_t x = 0; x < size.width; ++x) into[x] += row[x] * weight;
    }
    // Output row `summing` is complete once no later source row reaches into it.
    if (std::uint64_t{summing + 1} * picture.height <= std::uint64_t{y + 1} * size.height) {
      std::uint8_t* into = out.pixels.data() + std::size_t{summing} * size.width;
      for (std::uint32_t x = 0; x < size.width; ++x) {
        into[x] = static_cast<std::uint8_t>((sums[x] + total / 2) / total);
      }
      sums.swap(next_sums);
      std::fill(next_sums.begin(), next_sums.end(), 0);
      ++summing;
    }
  }
  return out;
}

}  // namespace tessan::recognition
