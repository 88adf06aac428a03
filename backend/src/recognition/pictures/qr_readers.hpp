// The QR readers a reading pass may run over a grey picture: ZXing-cpp, with its harder tries, and
// zbar, which locates and binarises differently. Each hands the contents of the codes it finds to
// `take`, in its own order, until `take` answers true; true when it did.
#pragma once

#include "recognition/pictures/grey_picture.hpp"
#include "recognition/pictures/qr_reading.hpp"

namespace tessan::recognition {

bool read_with_zxing(const GreyPicture& picture, const ContentSink& take);
bool read_with_zbar(const GreyPicture& picture, const ContentSink& take);

}  // namespace tessan::recognition
