// QR reading passes over ZXing-cpp and zbar, in a fixed order, until a content is accepted; all
// but the first read the picture reduced to MAX_FALLBACK_PIXELS. Each pass is a reader and the
// filter it reads through.
#include "recognition/pictures/qr_reading.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "recognition/pictures/picture_filters.hpp"
#include "recognition/pictures/picture_reduction.hpp"
#include "recognition/pictures/qr_readers.hpp"

namespace tessan::recognition {
namespace {

using ReaderFunction = bool (*)(const GreyPicture&, const ContentSink&);
using FilterFunction = GreyPicture (*)(const GreyPicture&);

// Doubling is for small pictures; a large one with tiny modules is out of reach at any size we can
// afford to hold.
constexpr std::uint64_t MAX_PIXELS_TO_DOUBLE = 1u << 20;

struct PassSpec {
  std::string_view name;
  ReaderFunction read;
  FilterFunction filter = nullptr;  // none: the picture as it comes
  bool doubles = false;             // only for pictures up to MAX_PIXELS_TO_DOUBLE
};

// Each pass after the first targets a kind of picture the earlier ones miss; the cheap ones go
// first, so that a picture with one clear code costs a single pass. The first pass reads the
// picture as decoded; the others read it reduced to MAX_FALLBACK_PIXELS.
constexpr std::array PASSES = {
    PassSpec{"zxing", read_with_zxing},
    // Light modules on a dark ground: screens in dark mode, etched or inverted prints.
    PassSpec{"zxing-inverted", read_with_zxing, inverted},
    // zbar locates finder patterns and binarises differently; it reads many photos ZXing does not.
    PassSpec{"zbar", read_with_zbar},
    // Printed halftone, fabric and sensor noise break module edges into specks.
    PassSpec{"zbar-softened", read_with_zbar, softened},
    // Codes that fill a large noisy photo: averaging pixels down smooths what the binariser sees.
    PassSpec{"zxing-half", read_with_zxing, halved},
    PassSpec{"zxing-quarter", read_with_zxing, quartered},
    // Codes whose modules are a pixel or two wide, in small pictures only.
    PassSpec{"zxing-twice", read_with_zxing, doubled, true},
    // Out-of-focus codes, whose module edges have run into each other. Halving makes the blur half
    // as wide in pixels, and unsharp masking restores the steps between modules that zbar's
    // edge-based finder needs.
    PassSpec{"zbar-half-sharpened", read_with_zbar, half_sharpened},
    // Codes with too little focus or contrast for ZXing at their own size: a strong unsharp mask
    // over a wider radius lifts module contrast above the binariser's threshold.
    PassSpec{"zxing-sharpened", read_with_zxing, strongly_sharpened},
    // Modules of one to two pixels in small pictures: bilinear doubling blurs them a second time,
    // bicubic doubling keeps the edges, and a light unsharp mask sets them straight.
    PassSpec{"zxing-twice-sharpened", read_with_zxing, twice_sharpened, true},
};

// `picture` is what the pass reads, at full resolution for the first pass and reduced for the
// others; `full_pixels` is the size of the picture as decoded.
bool run_qr_pass(const PassSpec& pass, const GreyPicture& picture, std::uint64_t full_pixels,
                 const ContentSink& take) {
  if (pass.doubles && full_pixels > MAX_PIXELS_TO_DOUBLE) return false;
  std::optional<GreyPicture> filtered;
  if (pass.filter != nullptr) filtered = pass.filter(picture);
  const GreyPicture& source = filtered ? *filtered : picture;
  if (source.width == 0 || source.height == 0) return false;
  return pass.read(source, take);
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
