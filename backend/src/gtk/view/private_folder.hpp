// Folders only their owner may enter: where the page's local storage and the engine's caches go.
#pragma once

#include <string>

#include "base/result.hpp"

namespace tessan::gtk {

// Makes `path` a folder only its owner may enter: created with mode 0700 (missing parents too),
// or, when it exists, narrowed to 0700 if it was open to its group or others. The failure text
// when it is not a folder (a symbolic link in its place included), belongs to another user, or
// cannot be made or changed.
Result<void> make_private_folder(const std::string& path);

}  // namespace tessan::gtk
