// Stress pictures made at run time: QR codes holding import links, degraded in the ways that defeat
// readers (far away in a camera frame, out of focus, dim and unevenly lit, modules under two pixels
// wide, no quiet zone, inverted, heavy JPEG noise, strong perspective), and pictures without a code
// that look busy to a detector. Every picture comes from a fixed seed, so a test and a bench see
// the same pixels on every run.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recognition/pictures/grey_picture.hpp"
#include "recognition/pictures/picture_decoding.hpp"
#include "recognition/pictures/qr_reading.hpp"
#include "support/pictures/photo_scene.hpp"
#include "support/pictures/picture_test_support.hpp"

namespace tessan::recognition::testing {

enum class StressKind {
  far,            // a small code somewhere in a 12-megapixel photo
  defocus,        // the whole picture out of focus
  dim,            // little contrast between ink and paper, light falling off across the code
  tiny,           // modules 1.3 to 1.9 pixels wide
  no_quiet_zone,  // the code printed into a busy pattern, nothing light around it
  inverted,       // light modules on a dark ground
  jpeg_noise,     // heavy sensor noise, then a low JPEG quality
  perspective,    // the sheet photographed at a steep angle
  textured,       // no code: cluttered scenes
  blocks,         // no code: random module-like block patterns, some with finder-like squares
  plain_large,    // no code: 12-megapixel scenes
};

struct StressKindInfo {
  StressKind kind;
  std::string_view name;
  bool has_code;
};

inline constexpr std::array<StressKindInfo, 11> STRESS_KINDS = {{
    {StressKind::far, "far", true},
    {StressKind::defocus, "defocus", true},
    {StressKind::dim, "dim", true},
    {StressKind::tiny, "tiny", true},
    {StressKind::no_quiet_zone, "no-quiet-zone", true},
    {StressKind::inverted, "inverted", true},
    {StressKind::jpeg_noise, "jpeg-noise", true},
    {StressKind::perspective, "perspective", true},
    {StressKind::textured, "textured", false},
    {StressKind::blocks, "blocks", false},
    {StressKind::plain_large, "plain-large", false},
}};

struct StressPicture {
  GreyPicture picture;
  std::string content;  // the code's text; empty when the picture holds no code
};

namespace stress {

inline double uniform(SceneRandom& random, double low, double high) {
  return low + (high - low) * (random.next() / 4294967296.0);
}

// A device profile as operators hand them out, of varying length, so that codes span versions 5
// to 10 or so.
inline std::string profile_json(SceneRandom& random) {
  static constexpr std::array<std::string_view, 6> NAMES = {"Office", "Home",     "Berlin 3",
                                                            "Travel", "Lab east", "Backup"};
  static constexpr std::string_view ALPHABET =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string key;
  const int key_length = 8 + random.below(80);
  for (int i = 0; i < key_length; ++i) key += ALPHABET[static_cast<std::size_t>(random.below(64))];
  return R"({"version":5,"name":")" +
         std::string(
             NAMES[static_cast<std::size_t>(random.below(static_cast<int>(NAMES.size())))]) +
         R"(","server":"gw-)" + std::to_string(random.below(100)) +
         R"(.vpn.example.org:443","key":")" + key + R"("})";
}

inline std::string import_link(SceneRandom& random) {
  return "tessan5://import/" + base64url_unpadded(profile_json(random));
}

struct Point {
  double x, y;
};

// The projective map from the unit square onto a quadrilateral (corners for (0,0), (1,0), (1,1),
// (0,1)), and back.
class SquareToQuad {
 public:
  explicit SquareToQuad(const std::array<Point, 4>& q) {
    const double dx1 = q[1].x - q[2].x, dx2 = q[3].x - q[2].x,
                 dx3 = q[0].x - q[1].x + q[2].x - q[3].x;
    const double dy1 = q[1].y - q[2].y, dy2 = q[3].y - q[2].y,
                 dy3 = q[0].y - q[1].y + q[2].y - q[3].y;
    const double den = dx1 * dy2 - dx2 * dy1;
    const double g = (dx3 * dy2 - dx2 * dy3) / den, h = (dx1 * dy3 - dx3 * dy1) / den;
    m_ = {q[1].x - q[0].x + g * q[1].x,
          q[3].x - q[0].x + h * q[3].x,
          q[0].x,
          q[1].y - q[0].y + g * q[1].y,
          q[3].y - q[0].y + h * q[3].y,
          q[0].y,
          g,
          h,
          1.0};
    // The inverse up to scale: the adjugate.
    const auto& m = m_;
    inverse_ = {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
  }
  Point to_square(double x, double y) const {
    const auto& n = inverse_;
    const double w = n[6] * x + n[7] * y + n[8];
    return {(n[0] * x + n[1] * y + n[2]) / w, (n[3] * x + n[4] * y + n[5]) / w};
  }

 private:
  std::array<double, 9> m_{};
  std::array<double, 9> inverse_{};
};

// How a code lies in the picture: the corners of its printed area (quiet zone included) and the
// tones of ink and paper as the camera sees them.
struct Placement {
  std::array<Point, 4> corners{};
  int quiet_zone = 4;
  std::uint8_t ink = 40;
  std::uint8_t paper = 210;
};

inline ZXing::BitMatrix code_matrix(const std::string& text) {
  ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
  writer.setEncoding(ZXing::CharacterSet::UTF8).setMargin(0);
  return writer.encode(text, 0, 0);
}

// Paints the code with 4 x 4 samples a pixel, so that fractional modules and slanted edges are
// shaded as a lens shades them.
inline void paint_code(GreyPicture& picture, const ZXing::BitMatrix& matrix,
                       const Placement& place) {
  const SquareToQuad map(place.corners);
  double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
  for (const Point& p : place.corners) {
    left = std::min(left, p.x), right = std::max(right, p.x);
    top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  }
  const int modules = matrix.width(), span = modules + 2 * place.quiet_zone;
  const auto x0 = static_cast<std::uint32_t>(std::max(0.0, std::floor(left)));
  const auto y0 = static_cast<std::uint32_t>(std::max(0.0, std::floor(top)));
  const auto x1 = static_cast<std::uint32_t>(std::min<double>(picture.width, std::ceil(right)));
  const auto y1 = static_cast<std::uint32_t>(std::min<double>(picture.height, std::ceil(bottom)));
  constexpr int SAMPLES = 4;
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) {
      std::uint8_t& pixel = picture.pixels[std::size_t{y} * picture.width + x];
      int sum = 0;
      for (int sy = 0; sy < SAMPLES; ++sy) {
        for (int sx = 0; sx < SAMPLES; ++sx) {
          const Point s = map.to_square(x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES);
          if (s.x < 0 || s.x >= 1 || s.y < 0 || s.y >= 1) {
            sum += pixel;
            continue;
          }
          const int u = static_cast<int>(s.x * span) - place.quiet_zone;
          const int v = static_cast<int>(s.y * span) - place.quiet_zone;
          const bool ink = u >= 0 && v >= 0 && u < modules && v < modules && matrix.get(u, v);
          sum += ink ? place.ink : place.paper;
        }
      }
      pixel = static_cast<std::uint8_t>(sum / (SAMPLES * SAMPLES));
    }
  }
}

// A square of `side` pixels centred at (cx, cy), turned by `angle` radians.
inline std::array<Point, 4> turned_square(double cx, double cy, double side, double angle) {
  const double c = std::cos(angle) * side / 2, s = std::sin(angle) * side / 2;
  return {{{cx - c + s, cy - s - c},
           {cx + c + s, cy + s - c},
           {cx + c - s, cy + s + c},
           {cx - c - s, cy - s + c}}};
}

// Separable box blur of `radius`, `passes` times (three passes come close to a Gaussian).
inline void box_blur(GreyPicture& picture, int radius, int passes) {
  const int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(std::max(w, h)));
  const int count = 2 * radius + 1;
  auto blur_line = [&](std::uint8_t* first, int length, int stride) {
    for (int i = 0; i < length; ++i)
      line[static_cast<std::size_t>(i)] = first[std::ptrdiff_t{i} * stride];
    int sum = 0;
    for (int i = -radius; i <= radius; ++i)
      sum += line[static_cast<std::size_t>(std::clamp(i, 0, length - 1))];
    for (int i = 0; i < length; ++i) {
      first[std::ptrdiff_t{i} * stride] = static_cast<std::uint8_t>((sum + count / 2) / count);
      sum += line[static_cast<std::size_t>(std::min(i + radius + 1, length - 1))] -
             line[static_cast<std::size_t>(std::max(i - radius, 0))];
    }
  };
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < h; ++y) blur_line(picture.pixels.data() + std::size_t(y) * w, w, 1);
    for (int x = 0; x < w; ++x) blur_line(picture.pixels.data() + x, h, w);
  }
}

// A lens's own softness: weights 1, 2, 1 along rows and columns.
inline void lens_blur(GreyPicture& picture) {
  const std::uint32_t w = picture.width, h = picture.height;
  std::vector<std::uint8_t> line(std::max(w, h));
  auto blur_line = [&](std::uint8_t* first, std::uint32_t length, std::size_t stride) {
    for (std::uint32_t i = 0; i < length; ++i) line[i] = first[i * stride];
    for (std::uint32_t i = 1; i + 1 < length; ++i) {
      first[i * stride] =
          static_cast<std::uint8_t>((line[i - 1] + 2 * line[i] + line[i + 1] + 2) / 4);
    }
  };
  for (std::uint32_t y = 0; y < h; ++y) blur_line(picture.pixels.data() + std::size_t{y} * w, w, 1);
  for (std::uint32_t x = 0; x < w; ++x) blur_line(picture.pixels.data() + x, h, w);
}

// Sensor noise: the sum of two uniform draws, so that it is peaked like real noise.
inline void add_noise(GreyPicture& picture, int amplitude, SceneRandom& random) {
  for (auto& pixel : picture.pixels) {
    const int noise = random.below(amplitude + 1) + random.below(amplitude + 1) - amplitude;
    pixel = static_cast<std::uint8_t>(std::clamp(pixel + noise, 0, 255));
  }
}

// Light falling off along a random direction, from full to `darkest` of it.
inline void uneven_light(GreyPicture& picture, double darkest, SceneRandom& random) {
  const double angle = uniform(random, 0, 6.2832);
  const double dx = std::cos(angle), dy = std::sin(angle);
  const double reach = std::abs(dx) * picture.width + std::abs(dy) * picture.height;
  const double start = std::min(0.0, dx * picture.width) + std::min(0.0, dy * picture.height);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const double along = (dx * x + dy * y - start) / reach;
      std::uint8_t& pixel = picture.pixels[std::size_t{y} * picture.width + x];
      pixel = static_cast<std::uint8_t>(pixel * (darkest + (1 - darkest) * along));
    }
  }
}

// Random blocks of `cell` pixels over a rectangle, with finder-like nested squares in three corners
// when `finders` is set: what a detector must look at and then give up on.
inline void block_pattern(GreyPicture& picture, std::uint32_t left, std::uint32_t top, int cells,
                          int cell, bool finders, SceneRandom& random) {
  for (int v = 0; v < cells; ++v) {
    for (int u = 0; u < cells; ++u) {
      bool dark = random.below(2) == 0;
      if (finders) {
        const std::array<std::array<int, 2>, 3> corners = {
            {{0, 0}, {cells - 7, 0}, {0, cells - 7}}};
        for (const auto& [fu, fv] : corners) {
          const int du = u - fu, dv = v - fv;
          if (du >= -1 && du <= 7 && dv >= -1 && dv <= 7) {
            const int ring = std::max(std::abs(2 * du - 6), std::abs(2 * dv - 6)) / 2;
            dark = ring != 2 && ring != 4;
          }
        }
      }
      for (int y = 0; y < cell; ++y) {
        for (int x = 0; x < cell; ++x) {
          const std::uint32_t px = left + static_cast<std::uint32_t>(u * cell + x);
          const std::uint32_t py = top + static_cast<std::uint32_t>(v * cell + y);
          if (px < picture.width && py < picture.height) {
            picture.pixels[std::size_t{py} * picture.width + px] = dark ? 45 : 200;
          }
        }
      }
    }
  }
}

inline GreyPicture jpeg_round_trip(const GreyPicture& picture, int quality) {
  auto decoded = decode_jpeg(encode_jpeg(picture, false, JpegKind::grey, quality));
  if (!decoded.ok()) throw std::runtime_error(decoded.message());
  return std::move(decoded.value());
}

constexpr std::uint32_t WIDTH = 1024, HEIGHT = 768;  // within 1 Mi pixels
constexpr std::uint32_t LARGE_WIDTH = 4000, LARGE_HEIGHT = 3000;

// A code of `module` pixels a module, turned a little, somewhere in the picture.
inline Placement placed_at_random(const GreyPicture& picture, int modules, double module,
                                  int quiet_zone, double max_angle, SceneRandom& random) {
  const double side = (modules + 2 * quiet_zone) * module;
  const double reach = side * 0.75;  // half the diagonal, with room to spare
  const double cx = uniform(random, reach, picture.width - reach);
  const double cy = uniform(random, reach, picture.height - reach);
  Placement place;
  place.corners = turned_square(cx, cy, side, uniform(random, -max_angle, max_angle));
  place.quiet_zone = quiet_zone;
  return place;
}

}  // namespace stress

// The `index`-th picture of `kind`; the seed depends on both, so sets of different sizes share
// their first pictures.
inline StressPicture stress_picture(StressKind kind, int index) {
  using namespace stress;
  SceneRandom random(0x5EED0000u + static_cast<std::uint64_t>(kind) * 1000 + index);
  StressPicture out;
  const bool has_code = STRESS_KINDS[static_cast<std::size_t>(kind)].has_code;
  if (has_code) out.content = import_link(random);
  const ZXing::BitMatrix matrix = has_code ? code_matrix(out.content) : ZXing::BitMatrix();
  const int modules = matrix.width();
  const std::uint64_t scene_seed = random.next();
  GreyPicture& p = out.picture;
  switch (kind) {
    case StressKind::far: {
      p = photo_scene(LARGE_WIDTH, LARGE_HEIGHT, nullptr, scene_seed);
      paint_code(p, matrix,
                 placed_at_random(p, modules, uniform(random, 1.8, 3.0), 4, 0.3, random));
      lens_blur(p);
      add_noise(p, 10, random);
      break;
    }
    case StressKind::defocus: {
      p = photo_scene(WIDTH, HEIGHT, nullptr, scene_seed);
      const double module = uniform(random, 4, 7);
      paint_code(p, matrix, placed_at_random(p, modules, module, 4, 0.3, random));
      // Three box passes of radius r spread a point as a Gaussian of variance r (r + 1).
      const double spread = module * uniform(random, 0.4, 0.65);
      const double radius = (std::sqrt(1 + 4 * spread * spread) - 1) / 2;
      box_blur(p, std::max(1, static_cast<int>(std::lround(radius))), 3);
      add_noise(p, 6, random);
      break;
    }
    case StressKind::dim: {
      p = photo_scene(WIDTH, HEIGHT, nullptr, scene_seed);
      Placement place = placed_at_random(p, modules, uniform(random, 3, 5), 4, 0.3, random);
      place.ink = static_cast<std::uint8_t>(95 + random.below(20));
      place.paper = static_cast<std::uint8_t>(place.ink + 30 + random.below(30));
      paint_code(p, matrix, place);
      uneven_light(p, uniform(random, 0.35, 0.6), random);
      lens_blur(p);
      add_noise(p, 5, random);
      break;
    }
    case StressKind::tiny: {
      p = photo_scene(WIDTH, HEIGHT, nullptr, scene_seed);
      paint_code(p, matrix,
                 placed_at_random(p, modules, uniform(random, 1.3, 1.9), 4, 0.2, random));
      lens_blur(p);
      add_noise(p, 8, random);
      break;
    }
    case StressKind::no_quiet_zone: {
      // Cropped tight, as a screenshot of a code often is: the code meets the picture's edge or
      // the scene around it within a module.
      const int module = 2 + random.below(3);
      const int margin = random.below(module + 1);
      const auto side = static_cast<std::uint32_t>(modules * module + 2 * margin);
      const GreyPicture scene = photo_scene(WIDTH, HEIGHT, nullptr, scene_seed);
      const auto left = static_cast<std::uint32_t>(random.below(static_cast<int>(WIDTH - side)));
      const auto top = static_cast<std::uint32_t>(random.below(static_cast<int>(HEIGHT - side)));
      p = GreyPicture{side, side, std::vector<std::uint8_t>(std::size_t{side} * side)};
      for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
          p.pixels[std::size_t{y} * side + x] =
              scene.pixels[std::size_t{top + y} * WIDTH + left + x];
        }
      }
      Placement place;
      const double first = margin, last = side - margin;
      place.corners = {{{first, first}, {last, first}, {last, last}, {first, last}}};
      place.quiet_zone = 0;
      paint_code(p, matrix, place);
      lens_blur(p);
      add_noise(p, 8, random);
      break;
    }
    case StressKind::inverted: {
      p = photo_scene(WIDTH, HEIGHT, nullptr, scene_seed);
      Placement place = placed_at_random(p, modules, uniform(random, 2, 4), 4, 0.3, random);
      place.ink = static_cast<std::uint8_t>(170 + random.below(60));
      place.paper = static_cast<std::uint8_t>(15 + random.below(40));
      paint_code(p, matrix, place);
      lens_blur(p);
      add_noise(p, 8, random);
      break;
    }
    case StressKind::jpeg_noise: {
      p = photo_scene(WIDTH, HEIGHT, nullptr, scene_seed);
      paint_code(p, matrix, placed_at_random(p, modules, uniform(random, 2.5, 4), 4, 0.3, random));
      add_noise(p, 45, random);
      p = jpeg_round_trip(p, 5 + random.below(10));
      break;
    }
    case StressKind::perspective: {
      p = photo_scene(WIDTH, HEIGHT, nullptr, scene_seed);
      // A sheet tilted away: the far edge shrinks to 50 to 75 per cent of the near one.
      const double near = uniform(random, 330, 460), far = near * uniform(random, 0.5, 0.75);
      const double depth = near * uniform(random, 0.7, 0.95);
      const double cx = WIDTH / 2.0 + uniform(random, -150, 150);
      const double cy = HEIGHT / 2.0 + uniform(random, -60, 60);
      std::array<Point, 4> quad = {{{cx - far / 2, cy - depth / 2},
                                    {cx + far / 2, cy - depth / 2},
                                    {cx + near / 2, cy + depth / 2},
                                    {cx - near / 2, cy + depth / 2}}};
      const double angle = uniform(random, -0.5, 0.5);
      for (Point& corner : quad) {
        const double x = corner.x - cx, y = corner.y - cy;
        corner = {cx + x * std::cos(angle) - y * std::sin(angle),
                  cy + x * std::sin(angle) + y * std::cos(angle)};
      }
      Placement place;
      place.corners = quad;
      paint_code(p, matrix, place);
      lens_blur(p);
      add_noise(p, 8, random);
      break;
    }
    case StressKind::textured: {
      p = photo_scene(WIDTH, HEIGHT, nullptr, scene_seed);
      lens_blur(p);
      add_noise(p, 8, random);
      break;
    }
    case StressKind::blocks: {
      p = photo_scene(WIDTH, HEIGHT, nullptr, scene_seed);
      const int cells = 21 + random.below(40), cell = 3 + random.below(4);
      const auto side = static_cast<std::uint32_t>(cells * cell);
      block_pattern(p, static_cast<std::uint32_t>(random.below(static_cast<int>(WIDTH - side))),
                    static_cast<std::uint32_t>(random.below(static_cast<int>(HEIGHT - side))),
                    cells, cell, index % 2 == 1, random);
      lens_blur(p);
      add_noise(p, 8, random);
      break;
    }
    case StressKind::plain_large: {
      p = photo_scene(LARGE_WIDTH, LARGE_HEIGHT, nullptr, scene_seed);
      break;
    }
  }
  return out;
}

// What the reader makes of `pictures` pictures of `kind` from the `first`: how many it reads with
// the code's text, and in how many it reads some other text (a false read), with the passes before
// `later_passes` alone and with all of them. The later passes only run where the earlier ones
// did not read the code, as in the full series, which stops there.
struct StressCounts {
  int pictures = 0;
  int read_before = 0;
  int false_before = 0;
  int read = 0;
  int false_reads = 0;
};

inline StressCounts count_stress_reads(StressKind kind, int first, int pictures,
                                       std::size_t later_passes) {
  StressCounts counts;
  for (int index = first; index < first + pictures; ++index) {
    const StressPicture stress = stress_picture(kind, index);
    bool found = false, invented = false;
    const ContentSink take = [&](std::string_view content) {
      if (content == stress.content && !stress.content.empty()) return found = true;
      invented = true;
      return false;
    };
    ++counts.pictures;
    read_qr_contents(stress.picture, take, {0, later_passes});
    counts.read_before += found;
    counts.false_before += invented;
    if (!found) read_qr_contents(stress.picture, take, {later_passes});
    counts.read += found;
    counts.false_reads += invented;
  }
  return counts;
}

}  // namespace tessan::recognition::testing
