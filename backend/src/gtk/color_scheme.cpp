// Following the desktop's light or dark preference: the settings portal first, GSettings where no
// portal runs, both read on the main loop.
#include "gtk/color_scheme.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace tessan::gtk {
namespace {

// Where the desktop keeps its preference.
constexpr std::string_view PORTAL_BUS_NAME = "org.freedesktop.portal.Desktop";
constexpr std::string_view PORTAL_OBJECT_PATH = "/org/freedesktop/portal/desktop";
constexpr std::string_view PORTAL_SETTINGS_INTERFACE = "org.freedesktop.portal.Settings";
constexpr std::string_view APPEARANCE_NAMESPACE = "org.freedesktop.appearance";
constexpr std::string_view GNOME_INTERFACE_SCHEMA = "org.gnome.desktop.interface";
constexpr std::string_view COLOR_SCHEME_KEY = "color-scheme";
constexpr std::string_view PREFER_DARK_NICK = "prefer-dark";
constexpr std::string_view PREFER_LIGHT_NICK = "prefer-light";
// A portal that runs answers at once; one that hangs must not keep the window from showing.
constexpr int PORTAL_TIMEOUT_MS = 2000;

struct Follower {
  GtkSettings* gtk = nullptr;
  bool gtk_default = false;    // GTK's own prefer-dark setting at start
  bool portal_seen = false;    // the portal has spoken: GSettings is no longer asked
  GSettings* gnome = nullptr;  // kept for its change signal
};

void apply(Follower& follower, ColorScheme scheme) {
  const gboolean dark = prefers_dark(scheme, follower.gtk_default) ? TRUE : FALSE;
  gboolean current = FALSE;
  g_object_get(follower.gtk, "gtk-application-prefer-dark-theme", &current, nullptr);
  if (current != dark)
    g_object_set(follower.gtk, "gtk-application-prefer-dark-theme", dark, nullptr);
}

// The portal's value, unboxed: ReadOne answers it as the reply's variant, the older Read inside
// one more variant.
std::optional<ColorScheme> portal_value(GVariant* value) {
  g_autoptr(GVariant) inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  if (!g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return scheme_from_portal(g_variant_get_uint32(inner));
}

// The portal's preference, when a portal runs on the session bus and knows the key. A portal that
// is not running is not started for this: where none runs, GSettings holds the same preference,
// and a portal started later is followed from its first change.
std::optional<ColorScheme> read_portal(GDBusConnection* bus) {
  for (const char* method : {"ReadOne", "Read"}) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, PORTAL_BUS_NAME.data(), PORTAL_OBJECT_PATH.data(), PORTAL_SETTINGS_INTERFACE.data(),
        method, g_variant_new("(ss)", APPEARANCE_NAMESPACE.data(), COLOR_SCHEME_KEY.data()),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, PORTAL_TIMEOUT_MS, nullptr, &error);
    if (reply) {
      g_autoptr(GVariant) value = g_variant_get_child_value(reply, 0);
      return portal_value(value);
    }
    // Only a portal too old for ReadOne is asked again.
    if (!g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) return std::nullopt;
  }
  return std::nullopt;
}

void on_portal_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                       GVariant* parameters, gpointer data) {
  auto& follower = *static_cast<Follower*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const char* space = nullptr;
  const char* key = nullptr;
  g_autoptr(GVariant) value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  if (space != APPEARANCE_NAMESPACE || key != COLOR_SCHEME_KEY) return;
  if (auto scheme = portal_value(value)) {
    follower.portal_seen = true;
    apply(follower, *scheme);
  }
}

ColorScheme read_gnome(GSettings* settings) {
  g_autofree char* nick = g_settings_get_string(settings, COLOR_SCHEME_KEY.data());
  return scheme_from_gsettings(nick ? nick : "");
}

void on_gnome_changed(GSettings* settings, const char*, gpointer data) {
  auto& follower = *static_cast<Follower*>(data);
  if (!follower.portal_seen) apply(follower, read_gnome(settings));
}

// GNOME's interface settings, where their schema is installed and holds the key.
GSettings* gnome_interface_settings() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return nullptr;
  g_autoptr(GSettingsSchema) schema =
      g_settings_schema_source_lookup(source, GNOME_INTERFACE_SCHEMA.data(), TRUE);
  if (schema == nullptr || !g_settings_schema_has_key(schema, COLOR_SCHEME_KEY.data())) {
    return nullptr;
  }
  return g_settings_new_full(schema, nullptr, nullptr);
}

}  // namespace

ColorScheme scheme_from_portal(std::uint32_t value) {
  switch (value) {
    case 1:
      return ColorScheme::prefer_dark;
    case 2:
      return ColorScheme::prefer_light;
    default:
      return ColorScheme::no_preference;
  }
}

ColorScheme scheme_from_gsettings(std::string_view nick) {
  if (nick == PREFER_DARK_NICK) return ColorScheme::prefer_dark;
  if (nick == PREFER_LIGHT_NICK) return ColorScheme::prefer_light;
  return ColorScheme::no_preference;
}

bool prefers_dark(ColorScheme scheme, bool gtk_default) {
  switch (scheme) {
    case ColorScheme::prefer_dark:
      return true;
    case ColorScheme::prefer_light:
      return false;
    case ColorScheme::no_preference:
      break;
  }
  return gtk_default;
}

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
  GtkSettings* gtk = gtk_settings_get_default();
  if (gtk == nullptr) return;
  // Lives as long as the program, as the signals that reach it do.
  static Follower follower;
  follower.gtk = gtk;
  gboolean gtk_default = FALSE;
  g_object_get(gtk, "gtk-application-prefer-dark-theme", &gtk_default, nullptr);
  follower.gtk_default = gtk_default != FALSE;

  std::optional<ColorScheme> scheme;
  // The application registers on the same shared connection a moment later.
  if (g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_signal_subscribe(
        bus, PORTAL_BUS_NAME.data(), PORTAL_SETTINGS_INTERFACE.data(), "SettingChanged",
        PORTAL_OBJECT_PATH.data(), APPEARANCE_NAMESPACE.data(), G_DBUS_SIGNAL_FLAGS_NONE,
        on_portal_changed, &follower, nullptr);
    scheme = read_portal(bus);
    follower.portal_seen = scheme.has_value();
  }
  if (!follower.portal_seen) {
    follower.gnome = gnome_interface_settings();
    if (follower.gnome != nullptr) {
      // Read before connecting: some backends tell of changes only to keys that were read.
      scheme = read_gnome(follower.gnome);
      g_signal_connect(follower.gnome, "changed::color-scheme", G_CALLBACK(on_gnome_changed),
                       &follower);
    }
  }
  apply(follower, scheme.value_or(ColorScheme::no_preference));
}

}  // namespace tessan::gtk
