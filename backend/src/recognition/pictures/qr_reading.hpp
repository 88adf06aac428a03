// QR reading of a grey picture in a fixed series of passes (readers, settings, transformed copies of
// the picture). The series is the reading order of the candidates.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "recognition/pictures/grey_picture.hpp"

namespace tessan::recognition {

// Receives one code's content bytes; answers true to end the reading.
using ContentSink = std::function<bool(std::string_view content)>;

std::size_t qr_pass_count();
std::string_view qr_pass_name(std::size_t pass);

// Hands every code this pass reads to `take`, in the reader's order. True when `take` ended it.
bool run_qr_pass(std::size_t pass, const GreyPicture& picture, const ContentSink& take);

// All passes in order, until `take` ends the reading. True when it did.
bool read_qr_contents(const GreyPicture& picture, const ContentSink& take);

}  // namespace tessan::recognition
