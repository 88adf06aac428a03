// QR reading of a grey picture in a fixed series of passes (readers, settings, transformed copies
// of the picture). The series is the reading order of the candidates.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "recognition/pictures/grey_picture.hpp"

namespace tessan::recognition {

// Receives one code's content bytes; answers true to end the reading.
using ContentSink = std::function<bool(std::string_view content)>;

// Hands every code each pass reads to `take`, pass after pass and within a pass in its reader's
// order, until `take` ends the reading. True when it did. A code may come again from a later pass.
bool read_qr_contents(const GreyPicture& picture, const ContentSink& take);

}  // namespace tessan::recognition
