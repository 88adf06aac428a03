// Light or dark, as the desktop prefers, for the window's chrome and the page alike, and changed
// live when the preference changes. libadwaita's style manager reads the preference (the settings
// portal's color-scheme, else GNOME's org.gnome.desktop.interface color-scheme in GSettings) and
// keeps GtkSettings' gtk-application-prefer-dark-theme in step with it: GTK draws the chrome from
// that setting, and the web view answers the page's prefers-color-scheme from it too. A theme the
// user names in GTK_THEME decides both instead, and the desktop's preference is then left alone.
#pragma once

#include "gtk/render_defaults.hpp"

namespace tessan::gtk {

// The user's own GTK theme, with its variant after a colon ("Adwaita:dark").
inline constexpr std::string_view GTK_THEME_VARIABLE = "GTK_THEME";

// Whether the window follows the desktop's preference: not when GTK_THEME names a theme (GTK takes
// an empty value as unset, and so does this).
bool follows_desktop_color_scheme(const EnvironmentReader& read);

// Starts following the desktop's preference when this process's environment lets it. Call once
// GTK is initialised, before the window is made.
void follow_desktop_color_scheme();

}  // namespace tessan::gtk
