// PNG and JPEG decoding to grey under the picture limits. Each decoder answers a grey picture, or
// the too-large message when a limit was hit, or the not-an-image message for every other failure.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "recognition/pictures/grey_picture.hpp"

namespace tessan::recognition {

bool has_png_signature(std::string_view bytes);
bool has_jpeg_signature(std::string_view bytes);

tessan::Result<GreyPicture> decode_png(std::string_view bytes);
tessan::Result<GreyPicture> decode_jpeg(std::string_view bytes);

// Most progressive JPEG scans accepted; real encoders write about a dozen, and every scan costs
// another pass over the whole coefficient buffer.
inline constexpr int MAX_JPEG_SCANS = 500;

}  // namespace tessan::recognition
