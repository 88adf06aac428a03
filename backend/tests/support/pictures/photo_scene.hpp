// Camera-photo-like test pictures made at run time: uneven light, surface texture, the hard edges
// of objects and sensor noise, optionally with a printed QR code lying in the scene. Deterministic,
// so that a bench and a test see the same pixels on every run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "recognition/pictures/grey_picture.hpp"
#include "support/pictures/picture_test_support.hpp"

namespace tessan::recognition::testing {

// A small fixed generator: the scene must not change with the standard library's engines.
class SceneRandom {
 public:
  explicit SceneRandom(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(state_ >> 32);
  }
  int below(int bound) { return static_cast<int>(next() % static_cast<std::uint32_t>(bound)); }

 private:
  std::uint64_t state_;
};

// Smooth noise: random values on a grid of `cell` pixels, interpolated bilinearly, in [0, 256).
inline std::vector<std::uint16_t> value_noise(std::uint32_t width, std::uint32_t height,
                                              std::uint32_t cell, SceneRandom& random) {
  const std::uint32_t columns = width / cell + 2, rows = height / cell + 2;
  std::vector<std::uint16_t> grid(std::size_t{columns} * rows);
  for (auto& value : grid) value = static_cast<std::uint16_t>(random.below(256));
  std::vector<std::uint16_t> out(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint32_t gy = y / cell, fy = (y % cell) * 256 / cell;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t gx = x / cell, fx = (x % cell) * 256 / cell;
      const auto at = [&](std::uint32_t cx, std::uint32_t cy) -> std::uint32_t {
        return grid[std::size_t{cy} * columns + cx];
      };
      const std::uint32_t top = at(gx, gy) * (256 - fx) + at(gx + 1, gy) * fx;
      const std::uint32_t bottom = at(gx, gy + 1) * (256 - fx) + at(gx + 1, gy + 1) * fx;
      out[std::size_t{y} * width + x] =
          static_cast<std::uint16_t>((top * (256 - fy) + bottom * fy) >> 16);
    }
  }
  return out;
}

// Where and how large a printed code lies in the scene; `module` pixels a module.
struct PrintedCode {
  std::string text;
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  int module = 8;
};

// A `width` x `height` photo of a cluttered desk: light falling off across the frame, a grainy
// surface, objects with hard edges (the kind that look like finder patterns to a detector), the
// code printed black on white paper if one is given, and sensor noise over everything.
inline GreyPicture photo_scene(std::uint32_t width, std::uint32_t height,
                               const PrintedCode* code = nullptr, std::uint64_t seed = 1) {
  SceneRandom random(seed);
  const std::vector<std::uint16_t> light = value_noise(width, height, 500, random);
  const std::vector<std::uint16_t> grain = value_noise(width, height, 7, random);
  const std::vector<std::uint16_t> texture = value_noise(width, height, 40, random);
  GreyPicture picture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height)};
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    const int value = 50 + light[i] / 2 + (texture[i] - 128) / 4 + (grain[i] - 128) / 5;
    picture.pixels[i] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
  }
  // Objects: boxes, frames and stripes of a flat tone.
  for (int object = 0; object < 150; ++object) {
    const std::uint32_t w = 20 + static_cast<std::uint32_t>(random.below(400));
    const std::uint32_t h = 20 + static_cast<std::uint32_t>(random.below(300));
    const std::uint32_t left = static_cast<std::uint32_t>(random.below(static_cast<int>(width)));
    const std::uint32_t top = static_cast<std::uint32_t>(random.below(static_cast<int>(height)));
    const auto tone = static_cast<std::uint8_t>(random.below(256));
    const bool frame = random.below(3) == 0;
    const std::uint32_t border = 3 + static_cast<std::uint32_t>(random.below(15));
    for (std::uint32_t y = top; y < std::min(top + h, height); ++y) {
      for (std::uint32_t x = left; x < std::min(left + w, width); ++x) {
        const bool inside = x - left >= border && left + w - x > border && y - top >= border &&
                            top + h - y > border;
        if (!frame || !inside) picture.pixels[std::size_t{y} * width + x] = tone;
      }
    }
  }
  if (code != nullptr) {
    // The paper, then the code on it with a quiet zone of four modules and a margin beyond.
    GreyPicture printed = qr_picture(code->text, code->module);
    const std::uint32_t margin = 6 * static_cast<std::uint32_t>(code->module);
    if (code->left + printed.width + 2 * margin > width ||
        code->top + printed.height + 2 * margin > height) {
      throw std::logic_error("code does not fit");
    }
    for (std::uint32_t y = 0; y < printed.height + 2 * margin; ++y) {
      for (std::uint32_t x = 0; x < printed.width + 2 * margin; ++x) {
        const bool on_code =
            x >= margin && y >= margin && x - margin < printed.width && y - margin < printed.height;
        const std::uint8_t ink =
            on_code ? printed.pixels[std::size_t{y - margin} * printed.width + x - margin] : 255;
        picture.pixels[std::size_t{code->top + y} * width + code->left + x] =
            ink == 0 ? 45 : 205;  // ink and paper as the camera sees them
      }
    }
  }
  // Lens softness (a 3-tap blur across rows), then sensor noise.
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = picture.pixels.data() + std::size_t{y} * width;
    std::uint32_t previous = row[0];
    for (std::uint32_t x = 1; x + 1 < width; ++x) {
      const std::uint32_t current = row[x];
      row[x] = static_cast<std::uint8_t>((previous + 2 * current + row[x + 1] + 2) / 4);
      previous = current;
    }
  }
  for (auto& pixel : picture.pixels) {
    const int noisy = pixel + random.below(25) - 12;
    pixel = static_cast<std::uint8_t>(std::clamp(noisy, 0, 255));
  }
  return picture;
}

}  // namespace tessan::recognition::testing
