// Whether the window follows the desktop's light or dark preference, for each GTK_THEME a user may
// have set, what each stated preference makes of GTK's dark variant, and which of the session
// bus's messages are taken as the portal's.
#include "gtk/window/color_scheme.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessan::gtk {
namespace {

// The tests call the scheme functions directly, each with a table or loop of inputs and expected
// answers. The environment is stood in for by a lookup function and the session bus by messages
// built in memory, so what the machine running the tests has set does not enter the inputs given
// here.
TEST(ColorScheme, FollowsTheDesktopUnlessTheUserNamesATheme) {
  struct Case {
    // Unset and set-but-empty are separate inputs with the same expected answer: neither names a
    // theme, so both follow the desktop.
    std::optional<std::string> theme;
    bool follows = false;
  };
  const Case cases[] = {
      {std::nullopt, true},    {"", true}, {"Adwaita", false}, {"Adwaita:dark", false},
      {"HighContrast", false},
  };
  for (const auto& [theme, follows] : cases) {
    // The init-capture makes a reference the lambda may hold, since before C++20 a structured
    // binding cannot be captured by name. Any name other than GTK_THEME_VARIABLE reads as unset,
    // so looking up the wrong variable would make the Adwaita rows follow and fail.
    const bool chosen = follows_desktop_color_scheme([&theme = theme](std::string_view name) {
      return name == GTK_THEME_VARIABLE ? theme : std::nullopt;
    });
    EXPECT_EQ(chosen, follows) << theme.value_or("(unset)");
  }
}

TEST(ColorScheme, EachSourceNamesTheSamePreferences) {
  // One row holds a portal number and a GNOME string that must give the same scheme, so the two
  // readers cannot drift apart: 1 and "prefer-dark" both give prefer_dark.
  struct Case {
    std::uint32_t portal;
    std::string_view gnome;
    ColorScheme scheme;
  };
  const Case cases[] = {
      {0, "default", ColorScheme::no_preference},
      {1, "prefer-dark", ColorScheme::prefer_dark},
      {2, "prefer-light", ColorScheme::prefer_light},
      // What a later portal or schema may add, or a value cut short, states nothing known.
      {3, "prefer-darker", ColorScheme::no_preference},
      {0xffffffff, "", ColorScheme::no_preference},
  };
  for (const auto& [portal, gnome, scheme] : cases) {
    EXPECT_EQ(scheme_from_portal(portal), scheme) << portal;
    EXPECT_EQ(scheme_from_gsettings(gnome), scheme) << gnome;
  }
}

TEST(ColorScheme, AStatedPreferenceWinsAndNoPreferenceKeepsGtksOwn) {
  // Both defaults are needed: with one alone, a function that ignored gtk_default could still pass
  // the no_preference check.
  for (const bool gtk_default : {false, true}) {
    EXPECT_TRUE(prefers_dark(ColorScheme::prefer_dark, gtk_default));
    EXPECT_FALSE(prefers_dark(ColorScheme::prefer_light, gtk_default));
    EXPECT_EQ(prefers_dark(ColorScheme::no_preference, gtk_default), gtk_default);
  }
}

// A signal as the bus delivers it: from `sender`, at `path` on `interface`, with `body`.
GDBusMessage* signal_of(const char* sender, const char* path, const char* interface,
                        const char* member, GVariant* body) {
  // The caller owns the returned reference and has to release it.
  GDBusMessage* message = g_dbus_message_new_signal(path, interface, member);
  // On a real bus the daemon fills in the sender; a message built by hand has none until it is set
  // here.
  g_dbus_message_set_sender(message, sender);
  // A freshly made GVariant is floating, and the message takes it over, so callers do not release
  // the body themselves.
  g_dbus_message_set_body(message, body);
  return message;
}

TEST(ColorScheme, OnlyThePortalsOwnerChangesTheScheme) {
  constexpr const char* PATH = "/org/freedesktop/portal/desktop";
  constexpr const char* SETTINGS = "org.freedesktop.portal.Settings";
  constexpr const char* BUS = "org.freedesktop.DBus";
  const auto changed = [](const char* space, const char* key, GVariant* value) {
    // The "v" boxes the value in one variant. A caller that passes a value already boxed, as the
    // older Read's row does, therefore gets two layers around the number.
    return g_variant_new("(ssv)", space, key, value);
  };
  const auto scheme = [&](guint32 value) {
    return changed("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(value));
  };
  const auto owner_changed = [](const char* name, const char* now) {
    // The middle string is the old owner, left empty in every row, so the expected results rest on
    // the name and the new owner alone.
    return g_variant_new("(sss)", name, "", now);
  };
  struct Case {
    const char* what;
    GDBusMessage* message;
    std::string_view owner;
    // Consumed and scheme are separate answers: a colour scheme signal from :1.6 while :1.5 owns
    // the name is consumed yet yields no scheme, while an owner change yields a new owner without
    // being consumed.
    PortalSignal expected;
  };
  // Every message is created as the array is initialised, before the first check runs, and each
  // row holds one reference.
  const Case cases[] = {
      {"from the owner",
       signal_of(":1.5", PATH, SETTINGS, "SettingChanged", scheme(1)),
       ":1.5",
       {true, ColorScheme::prefer_dark, {}}},
      {"the older Read's form",
       signal_of(":1.5", PATH, SETTINGS, "SettingChanged",
                 changed("org.freedesktop.appearance", "color-scheme",
                         g_variant_new_variant(g_variant_new_uint32(2)))),
       ":1.5",
       {true, ColorScheme::prefer_light, {}}},
      {"from another",
       signal_of(":1.6", PATH, SETTINGS, "SettingChanged", scheme(1)),
       ":1.5",
       {true, {}, {}}},
      {"with no owner",
       signal_of(":1.5", PATH, SETTINGS, "SettingChanged", scheme(1)),
       "",
       {true, {}, {}}},
      {"not a number",
       signal_of(":1.5", PATH, SETTINGS, "SettingChanged",
                 changed("org.freedesktop.appearance", "color-scheme", g_variant_new_string("1"))),
       ":1.5",
       {true, {}, {}}},
      // Not the colour scheme: left to whoever else follows it.
      {"another namespace",
       signal_of(":1.5", PATH, SETTINGS, "SettingChanged",
                 changed("org.gnome.desktop.interface", "color-scheme", g_variant_new_uint32(1))),
       ":1.5",
       {}},
      {"another key",
       signal_of(":1.5", PATH, SETTINGS, "SettingChanged",
                 changed("org.freedesktop.appearance", "contrast", g_variant_new_uint32(1))),
       ":1.5",
       {}},
      {"another path",
       signal_of(":1.5", "/elsewhere", SETTINGS, "SettingChanged", scheme(1)),
       ":1.5",
       {}},
      {"another interface",
       signal_of(":1.5", PATH, "org.example.Settings", "SettingChanged", scheme(1)),
       ":1.5",
       {}},
      {"another body",
       signal_of(":1.5", PATH, SETTINGS, "SettingChanged",
                 g_variant_new("(ssu)", "org.freedesktop.appearance", "color-scheme", 1u)),
       ":1.5",
       {}},
      // The bus's word on the portal's name, and only the bus's.
      {"a new owner",
       signal_of(BUS, "/org/freedesktop/DBus", BUS, "NameOwnerChanged",
                 owner_changed("org.freedesktop.portal.Desktop", ":1.9")),
       ":1.5",
       {false, std::nullopt, ":1.9"}},
      {"the owner gone",
       signal_of(BUS, "/org/freedesktop/DBus", BUS, "NameOwnerChanged",
                 owner_changed("org.freedesktop.portal.Desktop", "")),
       ":1.5",
       {false, std::nullopt, ""}},
      {"another name's owner",
       signal_of(BUS, "/org/freedesktop/DBus", BUS, "NameOwnerChanged",
                 owner_changed("org.example.Other", ":1.9")),
       ":1.5",
       {}},
      {"an owner change not from the bus",
       signal_of(":1.6", "/org/freedesktop/DBus", BUS, "NameOwnerChanged",
                 owner_changed("org.freedesktop.portal.Desktop", ":1.6")),
       ":1.5",
       {}},
  };
  for (const auto& c : cases) {
    const PortalSignal read = read_portal_signal(c.message, c.owner);
    EXPECT_EQ(read.consumed, c.expected.consumed) << c.what;
    EXPECT_EQ(read.scheme, c.expected.scheme) << c.what;
    EXPECT_EQ(read.new_owner, c.expected.new_owner) << c.what;
    // This releases the row's only reference. The checks above are EXPECT, not ASSERT, so a failed
    // row still reaches this line and the later rows still run.
    g_object_unref(c.message);
  }
  // A method call is never a signal, whatever it names.
  g_autoptr(GDBusMessage) call =
      g_dbus_message_new_method_call(nullptr, PATH, SETTINGS, "SettingChanged");
  // Sender, path, interface, member and body all match the "from the owner" row, which leaves the
  // message type as the only ground for turning it down.
  g_dbus_message_set_sender(call, ":1.5");
  g_dbus_message_set_body(call, scheme(1));
  EXPECT_FALSE(read_portal_signal(call, ":1.5").consumed);
}

}  // namespace
}  // namespace tessan::gtk
