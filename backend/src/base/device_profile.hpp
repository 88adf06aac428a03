// The bound every part of the program holds a device profile to: recognition answers none larger,
// and the `native` command passes none larger to the tunnel service.
#pragma once

#include <cstddef>

namespace tessan {

// The largest device profile: its text, trimmed, in bytes.
inline constexpr std::size_t MAX_PROFILE_BYTES = 133120;

}  // namespace tessan
