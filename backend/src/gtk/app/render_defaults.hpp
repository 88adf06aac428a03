// How the window draws unless the user says otherwise. The page is small and mostly still, so GTK
// draws with cairo and the web view paints in software: neither process sets up GL, which costs
// more memory and start-up time than the page ever gains from it. A renderer or web view
// compositing mode named in the environment is the user's choice and is left as it is.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessan::gtk {

// GTK's renderer, and the one the program picks.
inline constexpr std::string_view GSK_RENDERER_VARIABLE = "GSK_RENDERER";
inline constexpr std::string_view SOFTWARE_RENDERER = "cairo";
// GDK's debug switches; "gl-disable" keeps GDK from opening GL at all, which it otherwise does at
// display start-up even when nothing will draw with it.
inline constexpr std::string_view GDK_DEBUG_VARIABLE = "GDK_DEBUG";
inline constexpr std::string_view GDK_GL_DISABLED = "gl-disable";
// The engine's own switches for the web view's rendering. Any of them set means the user has
// chosen how the web view renders.
inline constexpr std::string_view DISABLE_COMPOSITING_VARIABLE = "WEBKIT_DISABLE_COMPOSITING_MODE";
inline constexpr std::string_view FORCE_COMPOSITING_VARIABLE = "WEBKIT_FORCE_COMPOSITING_MODE";
inline constexpr std::string_view DISABLE_DMABUF_VARIABLE = "WEBKIT_DISABLE_DMABUF_RENDERER";
inline constexpr std::string_view FORCE_DMABUF_VARIABLE = "WEBKIT_FORCE_DMABUF_RENDERER";

// Where the engine looks for a GPU render node. On the software path nothing renders on one, and
// a path that cannot exist (/dev/null is no folder) keeps the UI process from loading Mesa and its
// LLVM just to probe it.
inline constexpr std::string_view RENDER_DEVICE_VARIABLE = "WEBKIT_WEB_RENDER_DEVICE_FILE";
inline constexpr std::string_view NO_RENDER_DEVICE = "/dev/null/no-render-device";
// JavaScriptCore's options come from JSC_* variables. A page that polls once a second gains nothing
// from a JIT, which costs memory and a writable-and-executable mapping.
inline constexpr std::string_view JSC_PREFIX = "JSC_";
inline constexpr std::string_view JSC_JIT_VARIABLE = "JSC_useJIT";
inline constexpr std::string_view JSC_JIT_OFF = "0";
// The engine marks its heap with a helper thread per core, started afresh for each collection once
// the last ones have ended. The page's heap is a few MiB, collected every few seconds while the
// status poll runs: the thread starts cost more than the marking they share, and more memory.
inline constexpr std::string_view JSC_GC_MARKERS_VARIABLE = "JSC_numberOfGCMarkers";
inline constexpr std::string_view JSC_ONE_GC_MARKER = "1";

// Ceiling the engine's processes try to stay under by dropping caches; none is ever killed.
inline constexpr unsigned ENGINE_MEMORY_LIMIT_MB = 512;

struct EnvironmentSetting {
  std::string_view name;
  std::string_view value;
  bool operator==(const EnvironmentSetting&) const = default;
};

struct RenderDefaults {
  // Variables the program sets for itself before GTK and the engine read them.
  std::vector<EnvironmentSetting> environment;
  // The web view never composites with the GPU; false leaves the engine's own policy.
  bool software_web_view = false;
  bool operator==(const RenderDefaults&) const = default;
};

// A variable's value, or nothing when it is not set.
using EnvironmentReader = std::function<std::optional<std::string>(std::string_view name)>;
// Whether any variable whose name starts with the prefix is set.
using EnvironmentPrefixReader = std::function<bool(std::string_view prefix)>;

// The choice for an environment; sets nothing that the environment already names.
RenderDefaults choose_render_defaults(const EnvironmentReader& read,
                                      const EnvironmentPrefixReader& any_named);

// Chooses for this process's environment and sets the chosen variables. Call first thing, while
// the process has one thread, before GTK starts.
RenderDefaults apply_render_environment();

// A web context for the program's one small page: small caches, the memory ceiling above.
WebKitWebContext* make_web_context();

// Before the first network session is made: the network process gets the memory ceiling too.
void set_network_defaults();

// The web view's settings: its rendering as chosen, and no engine feature the page does not use.
void apply_view_defaults(WebKitSettings* settings, const RenderDefaults& defaults);

}  // namespace tessan::gtk
