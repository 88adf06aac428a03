// QR reading passes over ZXing-cpp and zbar, in a fixed order, until a content is accepted; all
// but the first read the picture reduced to MAX_FALLBACK_PIXELS. A code's content is its bytes as
// stored, except for codes whose text is in another character set (declared, or East Asian text in
// a legacy encoding), which are given as that text in UTF-8.
#include "recognition/pictures/qr_reading.hpp"

#include "base/text.hpp"
#include "recognition/pictures/picture_reduction.hpp"

// zbar's C++ part must come before ZXing, whose error macros clash with zbar's class names.
// clang-format off
#include <zbar.h>
#include <ZXing/ReadBarcode.h>
#include <ZXing/TextUtfEncoding.h>
// clang-format on

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessan::recognition {
namespace {

using namespace zbar;  // its C API lives there when compiled as C++

enum class Reader { zxing, zbar };
enum class Transform {
  none,
  invert,
  half,
  quarter,
  twice,
  soften,
  half_sharpened,
  sharpened,
  twice_sharpened,
};

struct PassSpec {
  std::string_view name;
  Reader reader;
  Transform transform;
};

// Each pass after the first targets a kind of picture the earlier ones miss; the cheap ones go
// first, so that a picture with one clear code costs a single pass. The first pass reads the
// picture as decoded; the others read it reduced to MAX_FALLBACK_PIXELS.
constexpr std::array PASSES = {
    PassSpec{"zxing", Reader::zxing, Transform::none},
    // Light modules on a dark ground: screens in dark mode, etched or inverted prints.
    PassSpec{"zxing-inverted", Reader::zxing, Transform::invert},
    // zbar locates finder patterns and binarises differently; it reads many photos ZXing does not.
    PassSpec{"zbar", Reader::zbar, Transform::none},
    // Printed halftone, fabric and sensor noise break module edges into specks.
    PassSpec{"zbar-softened", Reader::zbar, Transform::soften},
    // Codes that fill a large noisy photo: averaging pixels down smooths what the binariser sees.
    PassSpec{"zxing-half", Reader::zxing, Transform::half},
    PassSpec{"zxing-quarter", Reader::zxing, Transform::quarter},
    // Codes whose modules are a pixel or two wide, in small pictures only.
    PassSpec{"zxing-twice", Reader::zxing, Transform::twice},
    // Out-of-focus codes, whose module edges have run into each other. Halving makes the blur half
    // as wide in pixels, and unsharp masking restores the steps between modules that zbar's
    // edge-based finder needs.
    PassSpec{"zbar-half-sharpened", Reader::zbar, Transform::half_sharpened},
    // Codes with too little focus or contrast for ZXing at their own size: a strong unsharp mask
    // over a wider radius lifts module contrast above the binariser's threshold.
    PassSpec{"zxing-sharpened", Reader::zxing, Transform::sharpened},
    // Modules of one to two pixels in small pictures: bilinear doubling blurs them a second time,
    // bicubic doubling keeps the edges, and a light unsharp mask sets them straight.
    PassSpec{"zxing-twice-sharpened", Reader::zxing, Transform::twice_sharpened},
};

// Doubling is for small pictures; a large one with tiny modules is out of reach at any size we can
// afford to hold.
constexpr std::uint64_t MAX_PIXELS_TO_DOUBLE = 1u << 20;

GreyPicture inverted(const GreyPicture& picture) {
  GreyPicture out{picture.width, picture.height, picture.pixels};
  for (auto& pixel : out.pixels) pixel = static_cast<std::uint8_t>(255 - pixel);
  return out;
}

// Box average: large photos of small codes read better once camera noise is averaged away.
GreyPicture shrunk(const GreyPicture& picture, std::uint32_t factor) {
  GreyPicture out;
  out.width = picture.width / factor;
  out.height = picture.height / factor;
  out.pixels.resize(std::size_t{out.width} * out.height);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    for (std::uint32_t x = 0; x < out.width; ++x) {
      std::uint32_t sum = 0;
      for (std::uint32_t dy = 0; dy < factor; ++dy) {
        const std::uint8_t* row =
            picture.pixels.data() + std::size_t{y * factor + dy} * picture.width + x * factor;
        for (std::uint32_t dx = 0; dx < factor; ++dx) sum += row[dx];
      }
      out.pixels[std::size_t{y} * out.width + x] =
          static_cast<std::uint8_t>(sum / (factor * factor));
    }
  }
  return out;
}

// Bilinear doubling, for codes whose modules are only a pixel or two wide.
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

// 3x3 box average.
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

// Box blur of `radius` along rows then columns, repeated `passes` times, edges extended. Both
// directions slide a running sum; down the columns it is a row of sums, so that memory is read in
// order.
GreyPicture box_blurred(const GreyPicture& picture, std::uint32_t radius, int passes) {
  GreyPicture out{picture.width, picture.height, picture.pixels};
  const std::uint32_t w = picture.width, h = picture.height;
  if (w == 0 || h == 0) return out;  // halving a picture one pixel high leaves none
  const std::uint32_t count = 2 * radius + 1;
  const auto clamped = [](std::int64_t i, std::uint32_t length) {
    return static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, length - 1));
  };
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

// Unsharp masking: each pixel pushed away from its surroundings (two box blurs of `radius`) by
// `amount_quarters` / 4 of the difference.
struct Sharpening {
  std::uint32_t radius;
  int amount_quarters;
};
constexpr Sharpening HALF_SHARPENING{2, 6};    // amount 1.5, on the halved picture
constexpr Sharpening STRONG_SHARPENING{3, 8};  // amount 2
constexpr Sharpening LIGHT_SHARPENING{2, 4};   // amount 1, after bicubic doubling

GreyPicture sharpened(const GreyPicture& picture, Sharpening mask) {
  GreyPicture out = box_blurred(picture, mask.radius, 2);
  for (std::size_t i = 0; i < out.pixels.size(); ++i) {
    const int pixel = picture.pixels[i];
    const int value = pixel + (mask.amount_quarters * (pixel - out.pixels[i])) / 4;
    out.pixels[i] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
  }
  return out;
}

// Catmull-Rom weights, in 128ths, of the four source pixels around an output pixel a quarter of a
// pixel past the second of them; three quarters past it, the same weights in reverse order.
constexpr std::array<int, 4> CUBIC_QUARTER = {-9, 111, 29, -3};
constexpr int CUBIC_SCALE = 128;

// Bicubic (Catmull-Rom) doubling: output pixel 2i lies at source i - 1/4 and 2i + 1 at i + 1/4.
GreyPicture doubled_bicubic(const GreyPicture& picture) {
  const std::uint32_t w = picture.width, h = picture.height;
  if (w == 0 || h == 0) return {};
  const auto clamped = [](std::int64_t i, std::uint32_t length) {
    return static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, length - 1));
  };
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
      const std::int64_t sum = std::int64_t{weight[0]} * rows[0][x] + weight[1] * rows[1][x] +
                               weight[2] * rows[2][x] + weight[3] * rows[3][x];
      out_row[x] =
          static_cast<std::uint8_t>(std::clamp<std::int64_t>((sum + TOTAL / 2) / TOTAL, 0, 255));
    }
  }
  return out;
}

// True for characters that only a multi-byte East Asian encoding gives: CJK punctuation, kana,
// ideographs, Hangul and the half- and full-width forms.
bool is_east_asian(wchar_t c) {
  return (c >= 0x3000 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// A code's content: its bytes as stored when they are UTF-8 or when nothing says otherwise, so
// that stray bytes count as no code. A code that declares its character set (ECI), and one whose
// bytes read as East Asian text in the legacy encodings that such codes use without declaring
// them (Shift_JIS above all, which the standard's Kanji mode is), are given as that text in UTF-8.
std::string zxing_content(const ZXing::Result& result) {
  const ZXing::ByteArray& bytes = result.bytes();
  std::string stored(bytes.begin(), bytes.end());
  if (result.hasECI()) return ZXing::TextUtfEncoding::ToUtf8(result.text());
  if (text::is_valid_utf8(stored)) return stored;
  const std::wstring guessed = result.text();
  if (std::any_of(guessed.begin(), guessed.end(), is_east_asian)) {
    return ZXing::TextUtfEncoding::ToUtf8(guessed);
  }
  return stored;
}

bool read_with_zxing(const GreyPicture& picture, const ContentSink& take) {
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  hints.setTryDownscale(true);
  const ZXing::ImageView view(picture.pixels.data(), static_cast<int>(picture.width),
                              static_cast<int>(picture.height), ZXing::ImageFormat::Lum);
  for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
    if (!result.isValid()) continue;
    if (take(zxing_content(result))) return true;
  }
  return false;
}

struct ZbarScannerDeleter {
  void operator()(zbar_image_scanner_t* scanner) const { zbar_image_scanner_destroy(scanner); }
};
struct ZbarImageDeleter {
  void operator()(zbar_image_t* image) const { zbar_image_destroy(image); }
};

bool read_with_zbar(const GreyPicture& picture, const ContentSink& take) {
  std::unique_ptr<zbar_image_scanner_t, ZbarScannerDeleter> scanner(zbar_image_scanner_create());
  zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
  // Stored bytes, for the same reason as with ZXing: zbar too would guess at a character set.
  zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
  std::unique_ptr<zbar_image_t, ZbarImageDeleter> image(zbar_image_create());
  zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(image.get(), picture.width, picture.height);
  zbar_image_set_data(image.get(), picture.pixels.data(), picture.pixels.size(), nullptr);
  if (zbar_scan_image(scanner.get(), image.get()) <= 0) return false;
  for (const zbar_symbol_t* symbol = zbar_image_first_symbol(image.get()); symbol != nullptr;
       symbol = zbar_symbol_next(symbol)) {
    if (zbar_symbol_get_type(symbol) != ZBAR_QRCODE) continue;
    const std::string content(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
    if (take(content)) return true;
  }
  return false;
}

// `picture` is what the pass reads, at full resolution for the first pass and reduced for the
// others; `full_pixels` is the size of the picture as decoded.
bool run_qr_pass(const PassSpec& spec, const GreyPicture& picture, std::uint64_t full_pixels,
                 const ContentSink& take) {
  GreyPicture transformed;
  const GreyPicture* source = &transformed;
  switch (spec.transform) {
    case Transform::none:
      source = &picture;
      break;
    case Transform::invert:
      transformed = inverted(picture);
      break;
    case Transform::half:
      transformed = shrunk(picture, 2);
      break;
    case Transform::quarter:
      transformed = shrunk(picture, 4);
      break;
    case Transform::twice:
      if (full_pixels > MAX_PIXELS_TO_DOUBLE) return false;
      transformed = doubled(picture);
      break;
    case Transform::soften:
      transformed = softened(picture);
      break;
    case Transform::half_sharpened:
      transformed = sharpened(shrunk(picture, 2), HALF_SHARPENING);
      break;
    case Transform::sharpened:
      transformed = sharpened(picture, STRONG_SHARPENING);
      break;
    case Transform::twice_sharpened:
      if (full_pixels > MAX_PIXELS_TO_DOUBLE) return false;
      transformed = sharpened(doubled_bicubic(picture), LIGHT_SHARPENING);
      break;
  }
  if (source->width == 0 || source->height == 0) return false;
  return spec.reader == Reader::zxing ? read_with_zxing(*source, take)
                                      : read_with_zbar(*source, take);
}

}  // namespace

bool read_qr_contents(const GreyPicture& picture, const ContentSink& take, PassRange passes) {
  const std::uint64_t full_pixels = std::uint64_t{picture.width} * picture.height;
  const std::size_t end = std::min(passes.end, PASSES.size());
  if (passes.first >= end) return false;
  if (passes.first == 0 && run_qr_pass(PASSES.front(), picture, full_pixels, take)) return true;
  if (end <= 1) return false;
  std::optional<GreyPicture> reduced;
  if (full_pixels > MAX_FALLBACK_PIXELS) reduced = reduced_to(picture, MAX_FALLBACK_PIXELS);
  const GreyPicture& fallback = reduced ? *reduced : picture;
  for (std::size_t pass = std::max<std::size_t>(passes.first, 1); pass < end; ++pass) {
    if (run_qr_pass(PASSES[pass], fallback, full_pixels, take)) return true;
  }
  return false;
}

std::size_t qr_pass_count() { return PASSES.size(); }

}  // namespace tessan::recognition
