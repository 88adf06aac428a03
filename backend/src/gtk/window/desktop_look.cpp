// The desktop's interface font and the page's background colour, from GTK's settings to the view.
//
// The engine resolves no system-ui font family, so the page names --desktop-font (one family, one
// lookup) and this file defines it in a user style sheet, replaced whenever gtk-font-name changes.
// GTK reads that setting from the desktop: GSettings or the settings portal on Wayland, an
// XSETTINGS manager on X11, and settings.ini everywhere.
#include "gtk/window/desktop_look.hpp"

#include <gtk/gtk.h>
#include <pango/pango.h>

#include <algorithm>
#include <string>

#include "base/ascii.hpp"
#include "gtk/window/color_scheme.hpp"

namespace tessan::gtk {
namespace {

constexpr std::string_view DARK_VARIANT = ":dark";

// Fontconfig's generic families (GTK's own default font is "Sans") and the CSS keywords for them.
// Named as a keyword, the engine takes the family as its own generic one; named as a string, it
// makes a font for that name and another for the page's sans-serif fallback, each size and weight,
// and every font it makes costs a match for each of fontconfig's hundred or so aliases.
struct GenericFamily {
  std::string_view fontconfig;
  std::string_view css;
};
constexpr GenericFamily GENERIC_FAMILIES[] = {
    {"sans", "sans-serif"},     {"sans-serif", "sans-serif"}, {"serif", "serif"},
    {"monospace", "monospace"}, {"mono", "monospace"},
};

std::optional<std::string> gtk_theme_variable() {
  const char* value = g_getenv(std::string(GTK_THEME_VARIABLE).c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// The view keeps the sheet it was given under this key, so that a change replaces only that one.
constexpr const char* FONT_SHEET_KEY = "tessan-desktop-font-sheet";

void apply_font(WebKitWebView* view, GtkSettings* settings) {
  g_autofree char* font_name = nullptr;
  g_object_get(settings, "gtk-font-name", &font_name, nullptr);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  if (auto* old =
          static_cast<WebKitUserStyleSheet*>(g_object_get_data(G_OBJECT(view), FONT_SHEET_KEY))) {
    webkit_user_content_manager_remove_style_sheet(content, old);
    g_object_set_data(G_OBJECT(view), FONT_SHEET_KEY, nullptr);
  }
  const std::string sheet = desktop_font_sheet(font_family_of(font_name ? font_name : ""));
  if (sheet.empty()) return;
  WebKitUserStyleSheet* style =
      webkit_user_style_sheet_new(sheet.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(content, style);
  g_object_set_data_full(G_OBJECT(view), FONT_SHEET_KEY, style,
                         reinterpret_cast<GDestroyNotify>(webkit_user_style_sheet_unref));
}

void apply_background(WebKitWebView* view, GtkSettings* settings) {
  gboolean prefers_dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefers_dark, nullptr);
  GdkRGBA colour;
  gdk_rgba_parse(&colour, page_is_dark(gtk_theme_variable(), prefers_dark) ? PAGE_BACKGROUND_DARK
                                                                           : PAGE_BACKGROUND_LIGHT);
  webkit_web_view_set_background_color(view, &colour);
}

void on_font_changed(GtkSettings* settings, GParamSpec*, gpointer view) {
  apply_font(WEBKIT_WEB_VIEW(view), settings);
}

void on_style_changed(GtkSettings* settings, GParamSpec*, gpointer view) {
  apply_background(WEBKIT_WEB_VIEW(view), settings);
}

}  // namespace

std::string font_family_of(std::string_view gtk_font_name) {
  const std::string name(gtk_font_name);
  PangoFontDescription* description = pango_font_description_from_string(name.c_str());
  const char* families = pango_font_description_get_family(description);
  std::string family = families ? families : "";
  pango_font_description_free(description);
  family = family.substr(0, family.find(','));
  const auto first = family.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return family.substr(first, family.find_last_not_of(' ') - first + 1);
}

std::string desktop_font_sheet(std::string_view family) {
  if (family.empty()) return {};
  for (const auto& [fontconfig, css] : GENERIC_FAMILIES) {
    if (std::ranges::equal(family, fontconfig, {}, ascii::to_lower, ascii::to_lower)) {
      return ":root { --desktop-font: " + std::string(css) + "; }";
    }
  }
  std::string quoted = "\"";
  for (const char c : family) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      // A control character ends nothing in a CSS string once escaped by its code point.
      char escaped[8];
      g_snprintf(escaped, sizeof escaped, "\\%x ", byte);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return ":root { --desktop-font: " + quoted + "; }";
}

bool page_is_dark(const std::optional<std::string>& gtk_theme, bool prefers_dark) {
  if (gtk_theme && !gtk_theme->empty()) {
    return gtk_theme->size() >= DARK_VARIANT.size() &&
           gtk_theme->compare(gtk_theme->size() - DARK_VARIANT.size(), DARK_VARIANT.size(),
                              DARK_VARIANT) == 0;
  }
  return prefers_dark;
}

void follow_desktop_look(WebKitWebView* view) {
  GtkSettings* settings = gtk_settings_get_for_display(gtk_widget_get_display(GTK_WIDGET(view)));
  apply_font(view, settings);
  apply_background(view, settings);
  g_signal_connect_object(settings, "notify::gtk-font-name", G_CALLBACK(on_font_changed), view,
                          G_CONNECT_DEFAULT);
  g_signal_connect_object(settings, "notify::gtk-application-prefer-dark-theme",
                          G_CALLBACK(on_style_changed), view, G_CONNECT_DEFAULT);
}

}  // namespace tessan::gtk
