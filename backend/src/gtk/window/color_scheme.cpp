// Following the desktop's light or dark preference: the settings portal first, GSettings where no
// portal runs, both read on the main loop. The portal's changes are taken on the bus connection's
// own thread and only the latest is kept, so that a flood of them (any process may own the
// portal's name where no portal runs) costs the main loop one timer, not a job each.
#include "gtk/window/color_scheme.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "gtk/bridge/main_loop.hpp"

namespace tessan::gtk {
namespace {

// Where the desktop keeps its preference.
constexpr std::string_view PORTAL_BUS_NAME = "org.freedesktop.portal.Desktop";
constexpr std::string_view PORTAL_OBJECT_PATH = "/org/freedesktop/portal/desktop";
constexpr std::string_view PORTAL_SETTINGS_INTERFACE = "org.freedesktop.portal.Settings";
constexpr std::string_view SETTING_CHANGED = "SettingChanged";
constexpr std::string_view APPEARANCE_NAMESPACE = "org.freedesktop.appearance";
constexpr std::string_view GNOME_INTERFACE_SCHEMA = "org.gnome.desktop.interface";
constexpr std::string_view COLOR_SCHEME_KEY = "color-scheme";
constexpr std::string_view PREFER_DARK_NICK = "prefer-dark";
constexpr std::string_view PREFER_LIGHT_NICK = "prefer-light";
// The bus itself, which tells who owns a name.
constexpr std::string_view BUS_NAME = "org.freedesktop.DBus";
constexpr std::string_view BUS_PATH = "/org/freedesktop/DBus";
constexpr std::string_view NAME_OWNER_CHANGED = "NameOwnerChanged";
// A portal that runs answers at once; one that hangs must not keep the window from showing.
constexpr int PORTAL_TIMEOUT_MS = 2000;
// Changes are applied at most this often, the latest one each time: restyling the window takes the
// main loop a while, and nobody switches faster.
constexpr std::chrono::milliseconds APPLY_EVERY{200};

// Shared by the main loop and the bus connection's thread; lives as long as the process, as the
// connection's filter does.
struct Follower {
  // Main loop only.
  GtkSettings* gtk = nullptr;
  bool gtk_default = false;    // GTK's own prefer-dark setting at start
  bool portal_seen = false;    // the portal has spoken: GSettings is no longer asked
  GSettings* gnome = nullptr;  // kept for its change signal
  bool gnome_changed = false;  // since the last timer
  // Kept for the program's life: the portal's signals come through it.
  GDBusConnection* bus = nullptr;

  // The portal's latest value not yet applied (-1: none), and whether the timer that applies it is
  // set.
  std::atomic<int> portal_latest{-1};
  std::atomic<bool> timer_set{false};

  // The unique name that owns the portal's name, as the bus last said; empty when none does.
  std::mutex owner_lock;
  std::string owner;
  bool owner_changed = false;  // the bus has told of a change since it was asked
};

// Whether a message's field (null when the message has none) is `name`.
bool is(const char* field, std::string_view name) { return field != nullptr && field == name; }

// `asked`: the answer to asking the bus, which a change it has told of since is newer than.
void set_owner(Follower& follower, const char* owner, bool asked) {
  std::lock_guard lock(follower.owner_lock);
  if (asked && follower.owner_changed) return;
  follower.owner_changed = follower.owner_changed || !asked;
  follower.owner = owner != nullptr ? owner : "";
}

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

gboolean on_apply_timer(gpointer data);

// Sets the timer that applies the latest change, unless it is set; from any thread.
void arm(Follower& follower) {
  if (follower.timer_set.exchange(true)) return;
  GSource* timer = g_timeout_source_new(static_cast<guint>(APPLY_EVERY.count()));
  g_source_set_callback(timer, on_apply_timer, &follower, nullptr);
  g_source_attach(timer, g_main_context_default());
  g_source_unref(timer);
}

}  // namespace

PortalSignal read_portal_signal(GDBusMessage* message, std::string_view owner) {
  if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL) return {};
  GVariant* body = g_dbus_message_get_body(message);
  const char* member = g_dbus_message_get_member(message);
  const char* interface = g_dbus_message_get_interface(message);
  if (is(member, NAME_OWNER_CHANGED) && is(interface, BUS_NAME) &&
      is(g_dbus_message_get_sender(message), BUS_NAME) && body != nullptr &&
      g_variant_is_of_type(body, G_VARIANT_TYPE("(sss)"))) {
    const char *name = nullptr, *now = nullptr;
    g_variant_get(body, "(&s&s&s)", &name, nullptr, &now);
    if (name == PORTAL_BUS_NAME) return {false, std::nullopt, std::string(now)};
    return {};
  }
  if (!is(member, SETTING_CHANGED) || !is(interface, PORTAL_SETTINGS_INTERFACE) ||
      !is(g_dbus_message_get_path(message), PORTAL_OBJECT_PATH) || body == nullptr ||
      !g_variant_is_of_type(body, G_VARIANT_TYPE("(ssv)"))) {
    return {};
  }
  const char* space = nullptr;
  const char* key = nullptr;
  g_autoptr(GVariant) value = nullptr;
  g_variant_get(body, "(&s&sv)", &space, &key, &value);
  // Other settings go on to whoever else in the process follows them.
  if (space != APPEARANCE_NAMESPACE || key != COLOR_SCHEME_KEY) return {};
  if (owner.empty() || !is(g_dbus_message_get_sender(message), owner)) return {true, {}, {}};
  return {true, portal_value(value), {}};
}

namespace {

// The portal's messages, taken off the connection's thread before they are queued anywhere: a
// colour scheme from the portal's owner is kept as the latest, one from anyone else is dropped (a
// signal sent to this process alone reaches it whatever its match rules); the bus's word on who
// owns the portal's name is read here too, in the order the bus sent it.
GDBusMessage* filter_portal(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                            gpointer data) {
  auto& follower = *static_cast<Follower*>(data);
  if (!incoming) return message;
  std::string owner;
  {
    std::lock_guard lock(follower.owner_lock);
    owner = follower.owner;
  }
  PortalSignal signal = read_portal_signal(message, owner);
  if (signal.new_owner) set_owner(follower, signal.new_owner->c_str(), false);
  if (!signal.consumed) return message;
  if (signal.scheme) {
    follower.portal_latest.store(static_cast<int>(*signal.scheme));
    arm(follower);
  }
  // A filter is handed the message's reference and hands it on by returning it; a message it
  // consumes, it releases itself (GDBus's filter contract, so no owner can hold it here).
  g_object_unref(message);
  return nullptr;
}

// Asks the bus to send this process the signals `rule` matches; answers whether it took the rule.
bool add_match(GDBusConnection* bus, const std::string& rule) {
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_sync(bus, BUS_NAME.data(), BUS_PATH.data(), BUS_NAME.data(),
                                  "AddMatch", g_variant_new("(s)", rule.c_str()), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, PORTAL_TIMEOUT_MS, nullptr, nullptr);
  return reply != nullptr;
}

// Starts following the portal's colour scheme: the bus sends the changes of the portal's name's
// owner and tells of each new owner; the filter takes both. The owner at start is asked once the
// bus tells of changes, so that none falls between.
void watch_portal(Follower& follower, GDBusConnection* bus) {
  g_dbus_connection_add_filter(bus, filter_portal, &follower, nullptr);
  const std::string portal(PORTAL_BUS_NAME);
  add_match(bus, "type='signal',sender='" + std::string(BUS_NAME) + "',member='" +
                     std::string(NAME_OWNER_CHANGED) + "',arg0='" + portal + "'");
  add_match(bus, "type='signal',sender='" + portal + "',interface='" +
                     std::string(PORTAL_SETTINGS_INTERFACE) + "',member='" +
                     std::string(SETTING_CHANGED) + "',path='" + std::string(PORTAL_OBJECT_PATH) +
                     "',arg0='" + std::string(APPEARANCE_NAMESPACE) + "'");
  g_autoptr(GVariant) owner = g_dbus_connection_call_sync(
      bus, BUS_NAME.data(), BUS_PATH.data(), BUS_NAME.data(), "GetNameOwner",
      g_variant_new("(s)", portal.c_str()), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
      PORTAL_TIMEOUT_MS, nullptr, nullptr);
  const char* name = nullptr;
  if (owner != nullptr) g_variant_get(owner, "(&s)", &name);
  set_owner(follower, name, true);
}

ColorScheme read_gnome(GSettings* settings) {
  g_autofree char* nick = g_settings_get_string(settings, COLOR_SCHEME_KEY.data());
  return scheme_from_gsettings(nick ? nick : "");
}

void on_gnome_changed(GSettings*, const char*, gpointer data) {
  auto& follower = *static_cast<Follower*>(data);
  follower.gnome_changed = true;
  arm(follower);
}

// Applies what changed since the last time: the portal's latest value, else GNOME's, read now.
gboolean on_apply_timer(gpointer data) {
  auto& follower = *static_cast<Follower*>(data);
  follower.timer_set.store(false);
  if (!main_loop_open()) return G_SOURCE_REMOVE;
  const int portal = follower.portal_latest.exchange(-1);
  const bool gnome_changed = std::exchange(follower.gnome_changed, false);
  if (portal >= 0) {
    follower.portal_seen = true;
    apply(follower, static_cast<ColorScheme>(portal));
  } else if (gnome_changed && !follower.portal_seen && follower.gnome != nullptr) {
    apply(follower, read_gnome(follower.gnome));
  }
  return G_SOURCE_REMOVE;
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
  // Never freed: the connection's thread may reach it until the process ends.
  static Follower* const followed = new Follower;
  Follower& follower = *followed;
  follower.gtk = gtk;
  gboolean gtk_default = FALSE;
  g_object_get(gtk, "gtk-application-prefer-dark-theme", &gtk_default, nullptr);
  follower.gtk_default = gtk_default != FALSE;

  std::optional<ColorScheme> scheme;
  // The shared connection, which the application registers on a moment later; this reference keeps
  // it, and the match rules with it, for the program's life (with the last one gone, GLib closes
  // the connection, and the rules go with it).
  follower.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (GDBusConnection* bus = follower.bus) {
    watch_portal(follower, bus);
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
