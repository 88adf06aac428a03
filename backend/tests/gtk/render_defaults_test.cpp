// The rendering defaults: what the program sets for each environment a user may start it in, and
// that it never overrides a variable the user has set.
#include "gtk/render_defaults.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tessan::gtk {
namespace {

using Environment = std::map<std::string, std::string, std::less<>>;

// Feeds the chooser from a map instead of the process's environment. A variable that is absent
// gives nullopt, one set to nothing gives an empty string, and the two must stay apart:
// GSK_RENDERER set empty still counts as the user's choice. The map's std::less<> lets find take
// the string_view without building a string.
RenderDefaults choose_for(const Environment& environment) {
  return choose_render_defaults([&](std::string_view name) -> std::optional<std::string> {
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  });
}

// The settings the program may add, each a variable with its value; the table below names them
// instead of repeating the pairs.
const EnvironmentSetting CAIRO{GSK_RENDERER_VARIABLE, SOFTWARE_RENDERER};
const EnvironmentSetting NO_DMABUF{DISABLE_DMABUF_VARIABLE, "1"};
const EnvironmentSetting NO_GDK_GL{GDK_DEBUG_VARIABLE, GDK_GL_DISABLED};

TEST(RenderDefaults, ChoosesSoftwareOnlyWhereTheUserHasNotChosen) {
  struct Case {
    const char* what;
    Environment environment;
    RenderDefaults expected;
  };
  // The flag beside the settings is true in just the rows that also expect NO_DMABUF. Naming a
  // renderer drops NO_GDK_GL along with CAIRO, though GDK_DEBUG is unset: GSK_RENDERER=ngl leaves
  // NO_DMABUF alone. For the DMA-BUF switches being set is enough, even to 0, while
  // FORCE_COMPOSITING_MODE set to 0 differs from the same variable set empty.
  const Case cases[] = {
      {"nothing set", {}, {{CAIRO, NO_DMABUF, NO_GDK_GL}, true}},
      {"unrelated variables",
       {{"GDK_BACKEND", "wayland"}, {"WEBKIT_INSPECTOR_SERVER", "x"}},
       {{CAIRO, NO_DMABUF, NO_GDK_GL}, true}},
      {"GDK's debug switches set", {{"GDK_DEBUG", "events"}}, {{CAIRO, NO_DMABUF}, true}},
      {"a renderer named", {{"GSK_RENDERER", "ngl"}}, {{NO_DMABUF}, true}},
      {"a renderer named empty", {{"GSK_RENDERER", ""}}, {{NO_DMABUF}, true}},
      {"compositing disabled", {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}}, {{CAIRO}, false}},
      {"compositing not disabled", {{"WEBKIT_DISABLE_COMPOSITING_MODE", "0"}}, {{CAIRO}, false}},
      // The GPU web view keeps GTK's own renderer beside it.
      {"compositing forced", {{"WEBKIT_FORCE_COMPOSITING_MODE", "1"}}, {{}, false}},
      {"compositing forced by any value", {{"WEBKIT_FORCE_COMPOSITING_MODE", ""}}, {{}, false}},
      {"compositing not forced", {{"WEBKIT_FORCE_COMPOSITING_MODE", "0"}}, {{CAIRO}, false}},
      {"DMA-BUF renderer disabled", {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}, {{CAIRO}, false}},
      {"DMA-BUF renderer forced", {{"WEBKIT_FORCE_DMABUF_RENDERER", "1"}}, {{CAIRO}, false}},
      {"both chosen",
       {{"GSK_RENDERER", "cairo"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}},
       {{}, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RenderDefaults chosen = choose_for(c.environment);
    EXPECT_EQ(chosen, c.expected);
    // Checked apart from the expected column, so that a mistaken row cannot allow a user's
    // variable to be overridden.
    for (const auto& [name, value] : chosen.environment) {
      EXPECT_FALSE(c.environment.contains(name)) << name << " is the user's";
    }
  }
}

// The chosen variables reach the process's environment, and one the user set keeps its value.
TEST(RenderDefaults, AppliedEnvironmentKeepsTheUsersValue) {
  // The tests inherit the environment they are started in, so every variable this case turns on is
  // cleared first. The names are string_views, which promise no terminating null, hence the
  // std::string copies.
  g_unsetenv(std::string(GSK_RENDERER_VARIABLE).c_str());
  g_unsetenv(std::string(GDK_DEBUG_VARIABLE).c_str());
  for (std::string_view name : {DISABLE_COMPOSITING_VARIABLE, FORCE_COMPOSITING_VARIABLE,
                                DISABLE_DMABUF_VARIABLE, FORCE_DMABUF_VARIABLE}) {
    g_unsetenv(std::string(name).c_str());
  }
  g_setenv(std::string(FORCE_DMABUF_VARIABLE).c_str(), "1", TRUE);

  // The same case as the table's row for a forced DMA-BUF renderer: cairo is set, the web view is
  // not the software one, and the disabling variable stays unset.
  const RenderDefaults chosen = apply_render_environment();
  EXPECT_FALSE(chosen.software_web_view);
  EXPECT_STREQ(g_getenv(std::string(GSK_RENDERER_VARIABLE).c_str()), "cairo");
  EXPECT_STREQ(g_getenv(std::string(FORCE_DMABUF_VARIABLE).c_str()), "1");
  EXPECT_EQ(g_getenv(std::string(DISABLE_DMABUF_VARIABLE).c_str()), nullptr);
  // The environment belongs to the whole process, so what this test leaves set would reach the
  // tests run after it.
  g_unsetenv(std::string(GSK_RENDERER_VARIABLE).c_str());
  g_unsetenv(std::string(FORCE_DMABUF_VARIABLE).c_str());
}

}  // namespace
}  // namespace tessan::gtk
