// The one trim after the start. glibc gives freed memory back only from the top of each arena; the
// start-up's page files, bridge set-up and first calls leave free pages below it that an idle
// window would otherwise hold for its whole life.
#include "gtk/app/heap_trim.hpp"

#include <malloc.h>

namespace tessan::gtk {
namespace {

// Long enough for the page's first calls (status, settings, version) to have come and gone.
constexpr guint START_SETTLED_MS = 1000;

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), nullptr);
  g_timeout_add_once(
      START_SETTLED_MS, [](gpointer) { malloc_trim(0); }, nullptr);
}

}  // namespace

void trim_heap_after_first_load(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace tessan::gtk
