// The script the bridge injects into the app's page: the global `TessanShell` through which the
// page calls the backend and hears its events.
#pragma once

#include <string>
#include <string_view>

namespace tessan::gtk {

// Name of the script message handler the script posts small calls to.
inline constexpr const char* MESSAGE_HANDLER = "tessan";

// The script for this process's token.
std::string bridge_script(std::string_view token);

}  // namespace tessan::gtk
