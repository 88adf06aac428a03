// The main window's fixed settings, and the window operations the opened-link intake asks for.
#include "gtk/main_window.hpp"

#include "gtk/config.hpp"

namespace tessan::gtk {

GtkWindow* make_main_window(GtkApplication* application) {
  GtkWidget* widget = gtk_application_window_new(application);
  if (widget == nullptr) return nullptr;
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, WINDOW_TITLE);
  gtk_window_set_default_size(window, WINDOW_WIDTH, WINDOW_HEIGHT);
  gtk_widget_set_size_request(widget, WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT);
  // Found in the icon theme under the app's id (the compiled window icon resource adds it).
  gtk_window_set_icon_name(window, APP_ID);
  return window;
}

void set_main_view(GtkWindow* window, WebKitWebView* view) {
  gtk_window_set_child(window, GTK_WIDGET(view));
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer window) {
                     gtk_window_destroy(GTK_WINDOW(window));
                   }),
                   window);
}

bool MainWindow::show() {
  gtk_widget_set_visible(GTK_WIDGET(window_), TRUE);
  return true;
}

bool MainWindow::unminimize() {
  gtk_window_unminimize(window_);
  return true;
}

bool MainWindow::focus() {
  gtk_window_present(window_);
  return true;
}

}  // namespace tessan::gtk
