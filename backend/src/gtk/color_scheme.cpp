// Following the desktop's light or dark preference through libadwaita's style manager.
#include "gtk/color_scheme.hpp"

#include <adwaita.h>

#include <string>

namespace tessan::gtk {

bool follows_desktop_color_scheme(const EnvironmentReader& read) {
  const auto theme = read(GTK_THEME_VARIABLE);
  return !theme || theme->empty();
}

void follow_desktop_color_scheme() {
  const bool follows = follows_desktop_color_scheme([](std::string_view name) {
    const char* value = g_getenv(std::string(name).c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
  });
  if (!follows) return;
  // The style manager starts on the default display and, left at its default scheme, follows the
  // desktop (light when the desktop states no preference) from now on.
  adw_init();
}

}  // namespace tessan::gtk
