// The two QR readers the passes take turns with, over ZXing-cpp and zbar. A code's content is its
// bytes as stored, except for codes whose text is in another character set (declared, or East
// Asian text in a legacy encoding), which are given as that text in UTF-8.
#include "recognition/pictures/qr_readers.hpp"

#include "base/text.hpp"

// zbar's C++ part must come before ZXing, whose error macros clash with zbar's class names.
// clang-format off
#include <zbar.h>
#include <ZXing/ReadBarcode.h>
#include <ZXing/TextUtfEncoding.h>
// clang-format on

#include <algorithm>
#include <memory>
#include <string>

namespace tessan::recognition {
namespace {

using namespace zbar;  // its C API lives there when compiled as C++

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

struct ZbarScannerDeleter {
  void operator()(zbar_image_scanner_t* scanner) const { zbar_image_scanner_destroy(scanner); }
};
struct ZbarImageDeleter {
  void operator()(zbar_image_t* image) const { zbar_image_destroy(image); }
};

}  // namespace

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

}  // namespace tessan::recognition
