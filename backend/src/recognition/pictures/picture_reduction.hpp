// Reducing a grey picture to a bounded number of pixels, for the reading passes that must not cost
// in proportion to a camera's resolution.
#pragma once

#include <cstdint>

#include "recognition/pictures/grey_picture.hpp"

namespace tessan::recognition {

// The largest size of the same shape that holds at most `max_pixels` pixels, each side at least one
// pixel. A picture already within the bound keeps its size.
struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
PictureSize reduced_size(std::uint32_t width, std::uint32_t height, std::uint64_t max_pixels);

// `picture` resampled to `reduced_size` by area averaging: every output pixel is the mean of the
// source area it covers, partly covered source pixels counting by their share. The mean smooths
// sensor noise the way a box filter does, and no module edge is lost between samples as it would
// be by picking pixels. `max_pixels` must be at least 1.
GreyPicture reduced_to(const GreyPicture& picture, std::uint64_t max_pixels);

}  // namespace tessan::recognition
