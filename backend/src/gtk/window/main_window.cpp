// The main window's fixed settings, and the window operations the opened-link intake asks for.
//
// The icon is handed to the window system once the first frame has painted, straight from the
// program's resource: looking it up by name would load the whole icon theme (about 6 ms and its
// tables in memory) before the window could show, for a picture only X11 window managers read.
//
// The configured sizes are the page's, not the window's: a title bar the program draws itself
// (Wayland, a composited X11 desktop) sits inside the window's size in GTK, so the sizes go on the
// view, and the window's start size is the page's plus whatever the window draws around it.
#include "gtk/window/main_window.hpp"

#include <algorithm>

#include "gtk/app/config.hpp"
#include "gtk/window/first_frame.hpp"

namespace tessan::gtk {
namespace {

// What the window adds around its child, measured once the window is realized (its title bar
// exists only from then on) and before it is first shown, when its default size still counts.
// Only the first time: from then on the window's size is the user's.
void size_around_view(GtkWidget* widget, gpointer) {
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(size_around_view),
                                       nullptr);
  GtkWidget* view = gtk_window_get_child(GTK_WINDOW(widget));
  if (view == nullptr) return;
  int window_width = 0;
  int window_height = 0;
  int view_width = 0;
  int view_height = 0;
  gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, &window_width, nullptr, nullptr,
                     nullptr);
  gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, -1, &window_height, nullptr, nullptr,
                     nullptr);
  gtk_widget_measure(view, GTK_ORIENTATION_HORIZONTAL, -1, &view_width, nullptr, nullptr, nullptr);
  gtk_widget_measure(view, GTK_ORIENTATION_VERTICAL, -1, &view_height, nullptr, nullptr, nullptr);
  gtk_window_set_default_size(GTK_WINDOW(widget),
                              WINDOW_WIDTH + std::max(0, window_width - view_width),
                              WINDOW_HEIGHT + std::max(0, window_height - view_height));
}

void set_icon(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface == nullptr || !GDK_IS_TOPLEVEL(surface)) return;
  g_autoptr(GBytes) png =
      g_resources_lookup_data(WINDOW_ICON_RESOURCE, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  g_autoptr(GdkTexture) icon = png ? gdk_texture_new_from_bytes(png, nullptr) : nullptr;
  if (icon == nullptr) return;
  GList icons{.data = icon, .next = nullptr, .prev = nullptr};
  gdk_toplevel_set_icon_list(GDK_TOPLEVEL(surface), &icons);
}

// At every realization, since each makes a new surface that carries no icon yet.
void set_icon_after_first_frame(GtkWidget* widget, gpointer) {
  // The window outlives its first frame unless it is closed before; a weak pointer tells.
  auto* window = GTK_WINDOW(widget);
  auto* alive = new GWeakRef;
  g_weak_ref_init(alive, window);
  after_first_frame(window, [alive] {
    if (g_autoptr(GtkWindow) shown = GTK_WINDOW(g_weak_ref_get(alive))) set_icon(shown);
    g_weak_ref_clear(alive);
    delete alive;
  });
}

}  // namespace

GtkWindow* make_main_window(GtkApplication* application) {
  GtkWidget* widget = gtk_application_window_new(application);
  if (widget == nullptr) return nullptr;
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, WINDOW_TITLE);
  gtk_window_set_default_size(window, WINDOW_WIDTH, WINDOW_HEIGHT);
  g_signal_connect(widget, "realize", G_CALLBACK(size_around_view), nullptr);
  g_signal_connect(widget, "realize", G_CALLBACK(set_icon_after_first_frame), nullptr);
  return window;
}

void set_main_view(GtkWindow* window, WebKitWebView* view) {
  // The smallest page; the window cannot be made smaller than this plus its own title bar.
  gtk_widget_set_size_request(GTK_WIDGET(view), WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT);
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
