// The desktop's font named to the page, and the page's background chosen for the view.
#include "gtk/window/desktop_look.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tessan::gtk {
namespace {

TEST(DesktopLook, TakesTheFamilyOfAGtkFontName) {
  const std::pair<const char*, const char*> cases[] = {
      {"Cantarell 11", "Cantarell"},
      {"DejaVu Serif 11", "DejaVu Serif"},
      {"DejaVu Sans Bold Italic 10", "DejaVu Sans"},
      {"Noto Sans,DejaVu Sans 10", "Noto Sans"},
      {"Sans", "Sans"},
      {"12", ""},
      {"", ""},
  };
  for (const auto& [name, family] : cases) EXPECT_EQ(font_family_of(name), family) << name;
}

TEST(DesktopLook, QuotesTheFamilyAsOneCssString) {
  EXPECT_EQ(desktop_font_sheet("DejaVu Serif"), R"(:root { --desktop-font: "DejaVu Serif"; })");
  // Nothing in a family's name can end the string or the rule.
  EXPECT_EQ(desktop_font_sheet(R"(A"; } body { x: "\)"),
            R"(:root { --desktop-font: "A\"; } body { x: \"\\"; })");
  EXPECT_EQ(desktop_font_sheet("A\nB"), ":root { --desktop-font: \"A\\a B\"; }");
  EXPECT_EQ(desktop_font_sheet(""), "");
}

TEST(DesktopLook, NamesFontconfigsGenericFamiliesByTheirCssKeyword) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Sans", "sans-serif"},     {"sans-serif", "sans-serif"}, {"SERIF", "serif"},
      {"Monospace", "monospace"}, {"Mono", "monospace"},
  };
  for (const auto& [family, keyword] : cases) {
    EXPECT_EQ(desktop_font_sheet(family), ":root { --desktop-font: " + std::string(keyword) + "; }")
        << family;
  }
  // Only the whole name: a family that merely begins like one is a family of its own.
  EXPECT_EQ(desktop_font_sheet("Sans Narrow"), R"(:root { --desktop-font: "Sans Narrow"; })");
}

TEST(DesktopLook, DarkAsTheNamedThemeSaysElseAsGtkPrefers) {
  struct Case {
    std::optional<std::string> theme;
    bool prefers_dark = false;
    bool dark = false;
  };
  const Case cases[] = {
      {std::nullopt, false, false}, {std::nullopt, true, true},    {"", true, true},
      {"Adwaita", true, false},     {"Adwaita:dark", false, true}, {"dark", false, false},
  };
  for (const auto& [theme, prefers_dark, dark] : cases) {
    EXPECT_EQ(page_is_dark(theme, prefers_dark), dark) << theme.value_or("(unset)");
  }
}

}  // namespace
}  // namespace tessan::gtk
