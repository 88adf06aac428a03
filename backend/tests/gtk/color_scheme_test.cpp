// Whether the window follows the desktop's light or dark preference, for each GTK_THEME a user may
// have set, and what each stated preference makes of GTK's dark variant.
#include "gtk/color_scheme.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessan::gtk {
namespace {

TEST(ColorScheme, FollowsTheDesktopUnlessTheUserNamesATheme) {
  struct Case {
    std::optional<std::string> theme;
    bool follows;
  };
  const Case cases[] = {
      {std::nullopt, true},    {"", true}, {"Adwaita", false}, {"Adwaita:dark", false},
      {"HighContrast", false},
  };
  for (const auto& [theme, follows] : cases) {
    const bool chosen = follows_desktop_color_scheme(
        [&](std::string_view name) { return name == GTK_THEME_VARIABLE ? theme : std::nullopt; });
    EXPECT_EQ(chosen, follows) << theme.value_or("(unset)");
  }
}

TEST(ColorScheme, EachSourceNamesTheSamePreferences) {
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
  for (const bool gtk_default : {false, true}) {
    EXPECT_TRUE(prefers_dark(ColorScheme::prefer_dark, gtk_default));
    EXPECT_FALSE(prefers_dark(ColorScheme::prefer_light, gtk_default));
    EXPECT_EQ(prefers_dark(ColorScheme::no_preference, gtk_default), gtk_default);
  }
}

}  // namespace
}  // namespace tessan::gtk
