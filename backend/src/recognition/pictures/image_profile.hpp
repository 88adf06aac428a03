// Device profiles from pictures: a PNG or JPEG file (raw or as base64 text) in, the profile its QR
// code carries out, or one of the fixed messages the page shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tessan::recognition {

inline constexpr std::uint32_t MAX_IMAGE_SIDE = 8192;
inline constexpr std::size_t MAX_IMAGE_MEMORY = 268435456;

// `data` is the standard base64 text of a whole image file, white space allowed only at its ends.
tessan::Result<std::string> profile_from_image_data(std::string_view data);

// `bytes` is a whole image file; its format is told by its leading bytes alone.
tessan::Result<std::string> profile_from_image_bytes(std::string_view bytes);

// The desktop build reads no clipboard: it always answers with the hint to scan instead.
tessan::Result<std::string> clipboard_profile();

}  // namespace tessan::recognition
