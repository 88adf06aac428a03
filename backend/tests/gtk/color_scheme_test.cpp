// Whether the window follows the desktop's light or dark preference, for each GTK_THEME a user may
// have set.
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

}  // namespace
}  // namespace tessan::gtk
