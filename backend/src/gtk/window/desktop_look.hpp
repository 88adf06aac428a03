// What the page takes from the desktop beyond light and dark: the interface font, named to the page
// in a user style sheet, and the page's background colour for the view to paint before the page's
// first frame. Both follow the desktop's settings live.
#pragma once

#include <webkit/webkit.h>

#include <optional>
#include <string>
#include <string_view>

namespace tessan::gtk {

// The family of a GTK font name such as "Cantarell 11" or "DejaVu Serif Bold 10": Pango's reading
// of it, the first family where it names several; empty when it names none.
std::string font_family_of(std::string_view gtk_font_name);

// The user style sheet that names `family` to the page as --desktop-font, quoted and escaped as a
// CSS string, or as the CSS keyword where it is one of fontconfig's generic families ("Sans");
// empty for an empty family, so that the page keeps its own.
std::string desktop_font_sheet(std::string_view family);

// Whether the page draws dark: the variant a GTK_THEME names wins (":dark"), else GTK's own
// preference, which the desktop's colour scheme keeps in step.
bool page_is_dark(const std::optional<std::string>& gtk_theme, bool prefers_dark);

// The page's background (the style sheet's --bg) in each style, as "#rrggbb".
inline constexpr const char* PAGE_BACKGROUND_LIGHT = "#f4f6f7";
inline constexpr const char* PAGE_BACKGROUND_DARK = "#111618";

// Gives `view` the desktop's font and its page's background now and at every change of GTK's
// settings, for as long as the view lives. Call before the page loads.
void follow_desktop_look(WebKitWebView* view);

}  // namespace tessan::gtk
