// Every message the picture path can answer with; the page shows them as they are.
#pragma once

#include <string>
#include <string_view>

#include "recognition/pictures/image_profile.hpp"

namespace tessan::recognition::messages {

inline constexpr std::string_view IMAGE_UNREADABLE = "The image could not be read.";
inline constexpr std::string_view NOT_AN_IMAGE =
    "This is not an image the app can read (use PNG or JPEG).";
// Built from the limit, so that the message always names the one in force.
inline const std::string IMAGE_TOO_LARGE = "The image is too large (at most " +
                                           std::to_string(MAX_IMAGE_SIDE) + " by " +
                                           std::to_string(MAX_IMAGE_SIDE) + " pixels).";
inline constexpr std::string_view NO_QR_CODE = "No QR code was found in this image.";
inline constexpr std::string_view NO_PROFILE_IN_QR_CODE =
    "The QR code does not hold a Tessan profile.";
inline constexpr std::string_view SCAN_ON_DEVICE = "Use Scan QR code on this device.";

}  // namespace tessan::recognition::messages
