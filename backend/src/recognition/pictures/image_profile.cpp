// The picture path from image file to device profile: format by signature, decoding under limits,
// QR reading, and find_profile on each code's text.
#include "recognition/pictures/image_profile.hpp"

#include <set>
#include <string>

#include "base/base64.hpp"
#include "base/text.hpp"
#include "recognition/find_profile.hpp"
#include "recognition/pictures/messages.hpp"
#include "recognition/pictures/picture_decoding.hpp"
#include "recognition/pictures/qr_reading.hpp"

namespace tessan::recognition {
namespace {

tessan::Failure failure(std::string_view message) { return tessan::fail(std::string(message)); }

}  // namespace

tessan::Result<std::string> profile_from_image_data(std::string_view data) {
  std::optional<std::string> bytes =
      tessan::base64::decode(tessan::text::trim_white_space(data), tessan::base64::STANDARD_PADDED);
  if (!bytes) return failure(messages::IMAGE_UNREADABLE);
  return profile_from_image_bytes(*bytes);
}

tessan::Result<std::string> profile_from_image_bytes(std::string_view bytes) {
  tessan::Result<GreyPicture> picture = has_png_signature(bytes) ? decode_png(bytes)
                                        : has_jpeg_signature(bytes)
                                            ? decode_jpeg(bytes)
                                            : failure(messages::NOT_AN_IMAGE);
  if (!picture.ok()) return tessan::fail(picture.message());

  // Later passes run until a profile turns up, not merely some text: a picture may hold a web
  // address that reads at once beside the profile's code that only a later pass reads.
  std::set<std::string, std::less<>> seen;
  bool some_text = false;
  std::optional<std::string> profile;
  read_qr_contents(picture.value(), [&](std::string_view content) {
    if (!tessan::text::is_valid_utf8(content)) return false;
    some_text = true;
    if (!seen.emplace(content).second) return false;  // the same code read again by a later pass
    profile = find_profile(content);
    return profile.has_value();
  });
  if (profile) return std::move(*profile);
  return failure(some_text ? messages::NO_PROFILE_IN_QR_CODE : messages::NO_QR_CODE);
}

tessan::Result<std::string> clipboard_profile() { return failure(messages::SCAN_ON_DEVICE); }

}  // namespace tessan::recognition
