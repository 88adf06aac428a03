// Light or dark, as the desktop prefers, for the window's chrome and the page alike, and changed
// live when the preference changes. The preference is the settings portal's
// org.freedesktop.appearance color-scheme where a portal runs, else GNOME's
// org.gnome.desktop.interface color-scheme in GSettings. It is given to GtkSettings'
// gtk-application-prefer-dark-theme: GTK draws the chrome from that setting, and the web view
// answers the page's prefers-color-scheme from it too. A theme the user names in GTK_THEME decides
// both instead, and the desktop's preference is then left alone.
//
// This is the small part of libadwaita's style manager that the window needs; the program does not
// start libadwaita, whose style sheet alone takes about 100 ms to parse before the first frame.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gtk/app/render_defaults.hpp"

namespace tessan::gtk {

// The user's own GTK theme, with its variant after a colon ("Adwaita:dark").
inline constexpr std::string_view GTK_THEME_VARIABLE = "GTK_THEME";

enum class ColorScheme { no_preference, prefer_dark, prefer_light };

// The portal's value: 0 no preference, 1 dark, 2 light; a value the portal may add later states
// no preference this program knows.
ColorScheme scheme_from_portal(std::uint32_t value);

// GNOME's value: "default", "prefer-dark" or "prefer-light".
ColorScheme scheme_from_gsettings(std::string_view nick);

// What a message the session bus sent this process says of the portal's colour scheme, given the
// unique name that owns the portal's name (empty: nobody). `consumed`: it is the portal's
// SettingChanged for the colour scheme, which goes no further; `scheme`: the value it states, when
// its sender is that owner; `new_owner`: the bus telling that the portal's name has a new owner
// (empty: none).
struct PortalSignal {
  bool consumed = false;
  std::optional<ColorScheme> scheme;
  std::optional<std::string> new_owner;
};
PortalSignal read_portal_signal(GDBusMessage* message, std::string_view owner);

// Whether GTK should prefer its dark variant: the desktop's preference where it states one, else
// what GTK's own settings held when the program started (a settings.ini of the user's).
bool prefers_dark(ColorScheme scheme, bool gtk_default);

// Whether the window follows the desktop's preference: not when GTK_THEME names a theme (GTK takes
// an empty value as unset, and so does this).
bool follows_desktop_color_scheme(const EnvironmentReader& read);

// Starts following the desktop's preference when this process's environment lets it: reads it
// once, so that the first frame is drawn in it, and then follows its changes. Call once GTK is
// initialised, before the window is made.
void follow_desktop_color_scheme();

}  // namespace tessan::gtk
