// Filters over grey pictures that the QR reading passes run before a reader looks: each answers a
// new picture and leaves its input alone. Where a filter reaches past the border, the border row or
// column is taken again, unless said otherwise.
#pragma once

#include <cstdint>

#include "recognition/pictures/grey_picture.hpp"

namespace tessan::recognition {

// Dark for light: 255 - each pixel.
GreyPicture inverted(const GreyPicture& picture);

// Box average over `factor` by `factor` blocks, truncated; the rows and columns that do not fill a
// whole block are dropped, so a picture narrower than `factor` leaves none.
GreyPicture shrunk(const GreyPicture& picture, std::uint32_t factor);

// Bilinear doubling: each output pixel the rounded mean of the up to four source pixels around it.
GreyPicture doubled(const GreyPicture& picture);

// 3x3 box average, rounded; at the border only the pixels inside the picture count.
GreyPicture softened(const GreyPicture& picture);

// Box blur of `radius` along rows then columns, rounded, repeated `passes` times.
GreyPicture box_blurred(const GreyPicture& picture, std::uint32_t radius, int passes);

// Unsharp masking: each pixel pushed away from its surroundings (two box blurs of `radius`) by
// `amount_quarters` / 4 of the difference, truncated towards zero, then held within 0..255.
struct Sharpening {
  std::uint32_t radius;
  int amount_quarters;
};
GreyPicture sharpened(const GreyPicture& picture, Sharpening mask);

// Bicubic (Catmull-Rom) doubling: output pixel 2i lies at source i - 1/4 and 2i + 1 at i + 1/4,
// held within 0..255 where the curve over- or undershoots.
GreyPicture doubled_bicubic(const GreyPicture& picture);

// The settings the reading passes use.
GreyPicture halved(const GreyPicture& picture);              // shrunk by 2
GreyPicture quartered(const GreyPicture& picture);           // shrunk by 4
GreyPicture half_sharpened(const GreyPicture& picture);      // halved, sharpened 1.5 at radius 2
GreyPicture strongly_sharpened(const GreyPicture& picture);  // sharpened 2 at radius 3
GreyPicture twice_sharpened(const GreyPicture& picture);     // bicubic doubled, sharpened 1 at 2

}  // namespace tessan::recognition
