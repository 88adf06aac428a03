// The rendering defaults: chosen from the environment, then applied to the process, the web
// context, the network process and the view.
#include "gtk/app/render_defaults.hpp"

#include <array>
#include <string>

namespace tessan::gtk {
namespace {

constexpr std::array WEB_VIEW_VARIABLES{DISABLE_COMPOSITING_VARIABLE, FORCE_COMPOSITING_VARIABLE,
                                        DISABLE_DMABUF_VARIABLE, FORCE_DMABUF_VARIABLE};

WebKitMemoryPressureSettings* memory_pressure_settings() {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, ENGINE_MEMORY_LIMIT_MB);
  return settings;
}

}  // namespace

RenderDefaults choose_render_defaults(const EnvironmentReader& read,
                                      const EnvironmentPrefixReader& any_named) {
  RenderDefaults chosen;
  bool web_view_chosen = false;
  for (std::string_view name : WEB_VIEW_VARIABLES) web_view_chosen = web_view_chosen || read(name);
  // The engine takes any value but "0" as forcing compositing.
  const auto forced = read(FORCE_COMPOSITING_VARIABLE);
  const bool compositing_forced = forced && *forced != "0";

  // A user who wants the web view on the GPU gets GTK's own renderer with it: cairo would have to
  // read every composited frame back from the GPU.
  if (!read(GSK_RENDERER_VARIABLE) && !compositing_forced) {
    chosen.environment.push_back({GSK_RENDERER_VARIABLE, SOFTWARE_RENDERER});
  }
  if (!web_view_chosen) {
    chosen.software_web_view = true;
    // Without it the UI process still sets up EGL for DMA-BUF frames it will never get.
    chosen.environment.push_back({DISABLE_DMABUF_VARIABLE, "1"});
  }
  // With cairo drawing the window and a web view that paints in software, nothing in the process
  // uses GDK's GL; only then is it kept closed, and never over the user's own debug switches.
  if (!read(GSK_RENDERER_VARIABLE) && !web_view_chosen && !read(GDK_DEBUG_VARIABLE)) {
    chosen.environment.push_back({GDK_DEBUG_VARIABLE, GDK_GL_DISABLED});
  }
  // Any engine option of the user's leaves all of them to the user.
  const bool engine_chosen = any_named(JSC_PREFIX);
  if (!engine_chosen) chosen.environment.push_back({JSC_GC_MARKERS_VARIABLE, JSC_ONE_GC_MARKER});
  // The rest holds only on the whole software path: a user who asked for GL anywhere keeps the
  // engine's render node and its JIT as the engine sets them.
  if (read(GSK_RENDERER_VARIABLE) || web_view_chosen) return chosen;
  if (!read(RENDER_DEVICE_VARIABLE)) {
    chosen.environment.push_back({RENDER_DEVICE_VARIABLE, NO_RENDER_DEVICE});
  }
  if (!engine_chosen) chosen.environment.push_back({JSC_JIT_VARIABLE, JSC_JIT_OFF});
  return chosen;
}

RenderDefaults apply_render_environment() {
  RenderDefaults chosen = choose_render_defaults(
      [](std::string_view name) {
        const char* value = g_getenv(std::string(name).c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
      },
      [](std::string_view prefix) {
        g_auto(GStrv) names = g_listenv();
        for (char** name = names; *name != nullptr; ++name) {
          if (std::string_view(*name).starts_with(prefix)) return true;
        }
        return false;
      });
  for (const auto& [name, value] : chosen.environment) {
    g_setenv(std::string(name).c_str(), std::string(value).c_str(), FALSE);
  }
  return chosen;
}

WebKitWebContext* make_web_context() {
  g_autoptr(WebKitMemoryPressureSettings) pressure = memory_pressure_settings();
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
  // One page that never navigates, and no page cache (a view setting). The document browser's
  // small memory cache, not none: without it, each script the engine fetches ahead of the parser
  // is dropped and fetched again once the parser comes to it.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  return context;
}

void set_network_defaults() {
  g_autoptr(WebKitMemoryPressureSettings) pressure = memory_pressure_settings();
  webkit_network_session_set_memory_pressure_settings(pressure);
}

void apply_view_defaults(WebKitSettings* settings, const RenderDefaults& defaults) {
  if (defaults.software_web_view) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // The page plays no media, draws no WebGL, makes no sound and never goes back.
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_mediasource(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_media_capabilities(settings, FALSE);
  webkit_settings_set_enable_encrypted_media(settings, FALSE);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_html5_database(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
}

}  // namespace tessan::gtk
