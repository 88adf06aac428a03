// The decoded picture as the QR reader takes it: 8-bit luminance, one byte a pixel, rows top down.
#pragma once

#include <cstdint>
#include <vector>

namespace tessan::recognition {

struct GreyPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height bytes, no row padding
};

// Rec. 601 luma in 16-bit fixed point, the weights libjpeg itself uses for colour to grey.
inline constexpr std::uint32_t LUMA_RED = 19595;
inline constexpr std::uint32_t LUMA_GREEN = 38470;
inline constexpr std::uint32_t LUMA_BLUE = 7471;

inline std::uint8_t luma8(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return static_cast<std::uint8_t>(
      (LUMA_RED * red + LUMA_GREEN * green + LUMA_BLUE * blue + 32768) >> 16);
}

}  // namespace tessan::recognition
