// Every message the picture path can answer with; the page shows them as they are.
#pragma once

#include <string_view>

namespace tessan::recognition::messages {

inline constexpr std::string_view IMAGE_UNREADABLE = "The image could not be read.";
inline constexpr std::string_view NOT_AN_IMAGE =
    "This is not an image the app can read (use PNG or JPEG).";
// Built from MAX_IMAGE_SIDE; image_profile.cpp checks at compile time that the two agree.
inline constexpr std::string_view IMAGE_TOO_LARGE =
    "The image is too large (at most 8192 by 8192 pixels).";
inline constexpr std::string_view NO_QR_CODE = "No QR code was found in this image.";
inline constexpr std::string_view NO_PROFILE_IN_QR_CODE =
    "The QR code does not hold a Tessan profile.";
inline constexpr std::string_view SCAN_ON_DEVICE = "Use Scan QR code on this device.";

}  // namespace tessan::recognition::messages
