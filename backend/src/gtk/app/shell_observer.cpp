// Page milestones from the view's own signals, so the serving path stays as it is.
#include "gtk/app/shell_observer.hpp"

#include <string>

namespace tessan::gtk {
namespace {

void on_resource_finished(WebKitWebResource* resource, gpointer observer) {
  g_autoptr(GUri) uri =
      g_uri_parse(webkit_web_resource_get_uri(resource), G_URI_FLAGS_NONE, nullptr);
  const char* path = uri ? g_uri_get_path(uri) : "";
  (*static_cast<const MilestoneObserver*>(observer))(std::string("served ") + path);
}

void on_resource_started(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*,
                         gpointer observer) {
  g_signal_connect(resource, "finished", G_CALLBACK(on_resource_finished), observer);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer observer) {
  if (event == WEBKIT_LOAD_FINISHED)
    (*static_cast<const MilestoneObserver*>(observer))("load-finished");
}

void on_after_paint(GdkFrameClock* clock, gpointer observer) {
  // The clock signals every frame, so the handler removes itself first and reports once. The match
  // needs the same function and observer pointer as the connect.
  g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(on_after_paint), observer);
  (*static_cast<const MilestoneObserver*>(observer))("first-frame");
}

}  // namespace

void watch_first_frame(GtkWindow* window, const MilestoneObserver& observer) {
  // An empty std::function throws when called, so the handlers, which call it unchecked, are
  // connected only for a set one.
  if (!observer) return;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
  // A window has no frame clock until it is realized; called before that, this reports nothing.
  if (clock == nullptr) return;
  g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint),
                   const_cast<MilestoneObserver*>(&observer));
}

void watch_page_milestones(WebKitWebView* view, const MilestoneObserver& observer) {
  if (!observer) return;
  auto* data = const_cast<MilestoneObserver*>(&observer);
  g_signal_connect(view, "resource-load-started", G_CALLBACK(on_resource_started), data);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), data);
}

}  // namespace tessan::gtk
