// Keeping the focus off the web view's hidden children (see view_focus.hpp).
#include "gtk/view/view_focus.hpp"

namespace tessan::gtk {
namespace {

void on_focus_moved(GtkWindow* window, GParamSpec*, gpointer view) {
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
  GtkWidget* page = GTK_WIDGET(view);
  if (focus == nullptr || focus == page || !gtk_widget_is_ancestor(focus, page)) return;
  gtk_widget_grab_focus(page);
}

}  // namespace

void keep_focus_in_view(GtkWindow* window, WebKitWebView* view) {
  // Disconnected by itself once the view is gone.
  g_signal_connect_object(window, "notify::focus-widget", G_CALLBACK(on_focus_moved), view,
                          G_CONNECT_DEFAULT);
}

}  // namespace tessan::gtk
