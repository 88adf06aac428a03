// QR reading of a grey picture in a fixed series of passes (readers, settings, transformed copies
// of the picture). The series is the reading order of the candidates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string_view>

#include "recognition/pictures/grey_picture.hpp"

namespace tessan::recognition {

// The first pass reads at full resolution, so that a clear code far away in a large photo is still
// read. The others read the picture reduced to at most this many pixels (by area averaging): a
// picture without a code runs every pass, and at a camera's 12 or 48 megapixels each would cost as
// much as the first, zbar's several times more. A code that only a later pass reads is seldom small
// in its picture (dark screens, prints filling the frame, noisy photos taken close up), and a
// megapixel and a half still gives a code a tenth of a 12-megapixel frame wide about three pixels a
// module. Screenshots up to 1600 by 960 are read whole by every pass.
inline constexpr std::uint64_t MAX_FALLBACK_PIXELS = std::uint64_t{1536} * 1024;

// Receives one code's content bytes; answers true to end the reading.
using ContentSink = std::function<bool(std::string_view content)>;

// The passes to run, by their place in the series: all of them unless told otherwise. Reading
// a part of the series serves benches and tests that tell what each part adds.
struct PassRange {
  std::size_t first = 0;
  std::size_t end = std::numeric_limits<std::size_t>::max();
};

// Hands every code each pass reads to `take`, pass after pass and within a pass in its reader's
// order, until `take` ends the reading. True when it did. A code may come again from a later pass.
bool read_qr_contents(const GreyPicture& picture, const ContentSink& take, PassRange passes = {});

// The number of passes in the series.
std::size_t qr_pass_count();

}  // namespace tessan::recognition
