// Finding a device profile in any text: import links first, then the whole text as one JSON object.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/device_profile.hpp"

namespace tessan::recognition {

inline constexpr std::string_view IMPORT_LINK_PREFIX = "tessan5://import/";
using tessan::MAX_PROFILE_BYTES;
// The longest link payload, in characters once trailing '=' are dropped: the padded base64 length
// of MAX_PROFILE_BYTES.
inline constexpr std::size_t MAX_LINK_PAYLOAD = (MAX_PROFILE_BYTES + 2) / 3 * 4;
static_assert(MAX_LINK_PAYLOAD == 177496);

// The trimmed candidate when it is exactly one JSON object of at most MAX_PROFILE_BYTES bytes.
std::optional<std::string> json_profile(std::string_view candidate);

// The first import link whose payload is a profile, else the whole text as a profile, else nothing.
std::optional<std::string> find_profile(std::string_view text);

// Offset of the first occurrence of IMPORT_LINK_PREFIX in `text`, or npos: the same answer as
// text.find(IMPORT_LINK_PREFIX), in one pass whatever the text holds.
std::size_t find_import_prefix(std::string_view text);

}  // namespace tessan::recognition
