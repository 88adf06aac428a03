// The rendering defaults: what the program sets for each environment a user may start it in, and
// that it never overrides a variable the user has set.
#include "gtk/app/render_defaults.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tessan::gtk {
namespace {

using Environment = std::map<std::string, std::string, std::less<>>;

// Runs the choice against a map instead of the process's environment, so a case depends on nothing
// but its own row. The two callables are the two questions the choice can ask: the value of one
// variable, and whether a name with a given prefix is set.
RenderDefaults choose_for(const Environment& environment) {
  return choose_render_defaults(
      [&](std::string_view name) -> std::optional<std::string> {
        const auto found = environment.find(name);
        // Unset and set to empty must stay distinct: GSK_RENDERER="" still counts as a renderer
        // the user named, and its row below expects no CAIRO.
        if (found == environment.end()) return std::nullopt;
        return found->second;
      },
      [&](std::string_view prefix) {
        for (const auto& [name, value] : environment) {
          // The name alone decides and the value is ignored, so JSC_useDFGJIT=0 counts as an
          // engine option just as JSC_useJIT=1 does.
          if (name.starts_with(prefix)) return true;
        }
        return false;
      });
}

// One constant for each setting the program may add, so that a row below reads as the list of
// those left after the user's variables are taken into account.
const EnvironmentSetting CAIRO{GSK_RENDERER_VARIABLE, SOFTWARE_RENDERER};
const EnvironmentSetting NO_DMABUF{DISABLE_DMABUF_VARIABLE, "1"};
const EnvironmentSetting NO_GDK_GL{GDK_DEBUG_VARIABLE, GDK_GL_DISABLED};
const EnvironmentSetting NO_DEVICE{RENDER_DEVICE_VARIABLE, NO_RENDER_DEVICE};
const EnvironmentSetting NO_JIT{JSC_JIT_VARIABLE, JSC_JIT_OFF};
const EnvironmentSetting ONE_MARKER{JSC_GC_MARKERS_VARIABLE, JSC_ONE_GC_MARKER};

TEST(RenderDefaults, ChoosesSoftwareOnlyWhereTheUserHasNotChosen) {
  struct Case {
    const char* what;
    Environment environment;
    // The settings to add, then whether the web view draws in software.
    RenderDefaults expected;
  };
  // Rules combine by removal. In the last row GSK_RENDERER=ngl drops CAIRO, NO_GDK_GL, NO_DEVICE
  // and NO_JIT, JSC_useJIT=1 drops ONE_MARKER, and NO_DMABUF is what remains.
  const Case cases[] = {
      {"nothing set", {}, {{CAIRO, NO_DMABUF, NO_GDK_GL, ONE_MARKER, NO_DEVICE, NO_JIT}, true}},
      {"unrelated variables",
       {{"GDK_BACKEND", "wayland"}, {"WEBKIT_INSPECTOR_SERVER", "x"}, {"JSCX", "1"}},
       {{CAIRO, NO_DMABUF, NO_GDK_GL, ONE_MARKER, NO_DEVICE, NO_JIT}, true}},
      {"GDK's debug switches set",
       {{"GDK_DEBUG", "events"}},
       {{CAIRO, NO_DMABUF, ONE_MARKER, NO_DEVICE, NO_JIT}, true}},
      {"a render node named",
       {{"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/renderD129"}},
       {{CAIRO, NO_DMABUF, NO_GDK_GL, ONE_MARKER, NO_JIT}, true}},
      // Any JavaScriptCore option of the user's leaves the JIT and the markers to them.
      {"the JIT asked for",
       {{"JSC_useJIT", "1"}},
       {{CAIRO, NO_DMABUF, NO_GDK_GL, NO_DEVICE}, true}},
      {"another engine option set",
       {{"JSC_useDFGJIT", "0"}},
       {{CAIRO, NO_DMABUF, NO_GDK_GL, NO_DEVICE}, true}},
      // Off the software path, the engine keeps its render node and its JIT; the markers are one
      // on every path.
      {"a renderer named", {{"GSK_RENDERER", "ngl"}}, {{NO_DMABUF, ONE_MARKER}, true}},
      {"a renderer named empty", {{"GSK_RENDERER", ""}}, {{NO_DMABUF, ONE_MARKER}, true}},
      {"compositing disabled",
       {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}},
       {{CAIRO, ONE_MARKER}, false}},
      {"compositing not disabled",
       {{"WEBKIT_DISABLE_COMPOSITING_MODE", "0"}},
       {{CAIRO, ONE_MARKER}, false}},
      // The GPU web view keeps GTK's own renderer beside it.
      {"compositing forced", {{"WEBKIT_FORCE_COMPOSITING_MODE", "1"}}, {{ONE_MARKER}, false}},
      {"compositing forced by any value",
       {{"WEBKIT_FORCE_COMPOSITING_MODE", ""}},
       {{ONE_MARKER}, false}},
      {"compositing not forced",
       {{"WEBKIT_FORCE_COMPOSITING_MODE", "0"}},
       {{CAIRO, ONE_MARKER}, false}},
      {"DMA-BUF renderer disabled",
       {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}},
       {{CAIRO, ONE_MARKER}, false}},
      {"DMA-BUF renderer forced",
       {{"WEBKIT_FORCE_DMABUF_RENDERER", "1"}},
       {{CAIRO, ONE_MARKER}, false}},
      {"both chosen",
       {{"GSK_RENDERER", "cairo"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}},
       {{ONE_MARKER}, false}},
      {"an engine option and a renderer named",
       {{"GSK_RENDERER", "ngl"}, {"JSC_useJIT", "1"}},
       {{NO_DMABUF}, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RenderDefaults chosen = choose_for(c.environment);
    EXPECT_EQ(chosen, c.expected);
    // Checked against the input and not the expected list, so a row that wrongly expects a user's
    // variable to be replaced fails too.
    for (const auto& [name, value] : chosen.environment) {
      EXPECT_FALSE(c.environment.contains(name)) << name << " is the user's";
    }
  }
}

// The chosen variables reach the process's environment, and one the user set keeps its value.
TEST(RenderDefaults, AppliedEnvironmentKeepsTheUsersValue) {
  // This test works on the real process environment, where a value inherited from the shell would
  // pass for the user's choice and change the outcome.
  g_unsetenv(std::string(GSK_RENDERER_VARIABLE).c_str());
  g_unsetenv(std::string(GDK_DEBUG_VARIABLE).c_str());
  g_unsetenv(std::string(JSC_GC_MARKERS_VARIABLE).c_str());
  for (std::string_view name : {DISABLE_COMPOSITING_VARIABLE, FORCE_COMPOSITING_VARIABLE,
                                DISABLE_DMABUF_VARIABLE, FORCE_DMABUF_VARIABLE}) {
    // GLib needs a terminated C string, which a string_view does not promise; the temporary string
    // lives until the call returns.
    g_unsetenv(std::string(name).c_str());
  }
  g_setenv(std::string(FORCE_DMABUF_VARIABLE).c_str(), "1", TRUE);

  const RenderDefaults chosen = apply_render_environment();
  EXPECT_FALSE(chosen.software_web_view);
  EXPECT_STREQ(g_getenv(std::string(GSK_RENDERER_VARIABLE).c_str()), "cairo");
  EXPECT_STREQ(g_getenv(std::string(FORCE_DMABUF_VARIABLE).c_str()), "1");
  // With the DMA-BUF renderer forced the web view is not the software one, so the variable
  // disabling that renderer must not be added beside the user's.
  EXPECT_EQ(g_getenv(std::string(DISABLE_DMABUF_VARIABLE).c_str()), nullptr);
  EXPECT_STREQ(g_getenv(std::string(JSC_GC_MARKERS_VARIABLE).c_str()), "1");
  // Later tests in this process would take leftovers for the user's choices. The checks above are
  // EXPECT, so this runs even when one fails.
  g_unsetenv(std::string(GSK_RENDERER_VARIABLE).c_str());
  g_unsetenv(std::string(FORCE_DMABUF_VARIABLE).c_str());
  g_unsetenv(std::string(JSC_GC_MARKERS_VARIABLE).c_str());
}

// The process's own environment is searched for JavaScriptCore options by name.
TEST(RenderDefaults, AppliedEnvironmentSeesTheUsersEngineOptions) {
  for (std::string_view name :
       {GSK_RENDERER_VARIABLE, GDK_DEBUG_VARIABLE, DISABLE_COMPOSITING_VARIABLE,
        FORCE_COMPOSITING_VARIABLE, DISABLE_DMABUF_VARIABLE, FORCE_DMABUF_VARIABLE,
        RENDER_DEVICE_VARIABLE, JSC_JIT_VARIABLE, JSC_GC_MARKERS_VARIABLE}) {
    g_unsetenv(std::string(name).c_str());
  }
  // Stands for the user's engine option; it has to be set before the defaults are applied, as they
  // look for it then.
  g_setenv("JSC_useConcurrentJIT", "0", TRUE);

  const RenderDefaults chosen = apply_render_environment();
  EXPECT_TRUE(chosen.software_web_view);
  // No file can exist below /dev/null, which is not a directory, so opening this path fails on
  // every machine.
  EXPECT_STREQ(g_getenv(std::string(RENDER_DEVICE_VARIABLE).c_str()), "/dev/null/no-render-device");
  EXPECT_EQ(g_getenv(std::string(JSC_JIT_VARIABLE).c_str()), nullptr);
  EXPECT_EQ(g_getenv(std::string(JSC_GC_MARKERS_VARIABLE).c_str()), nullptr);
  // These four are what the software path adds when an engine option is set; the JIT and marker
  // variables were left unset, so they need no undoing.
  for (std::string_view name : {GSK_RENDERER_VARIABLE, GDK_DEBUG_VARIABLE, DISABLE_DMABUF_VARIABLE,
                                RENDER_DEVICE_VARIABLE}) {
    g_unsetenv(std::string(name).c_str());
  }
  g_unsetenv("JSC_useConcurrentJIT");
}

}  // namespace
}  // namespace tessan::gtk
