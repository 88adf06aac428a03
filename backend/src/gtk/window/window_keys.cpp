// Ctrl+Q and Ctrl+W as application accelerators: GTK takes them before the web view, so the page
// cannot keep them. Ctrl+W uses the window's own "window.close" action; Ctrl+Q closes the window
// too, rather than stopping the application, so that both end the program the same way.
#include "gtk/window/window_keys.hpp"

namespace tessan::gtk {
namespace {

constexpr const char* QUIT_ACTION = "quit";
constexpr const char* QUIT_DETAILED = "app.quit";
constexpr const char* CLOSE_DETAILED = "window.close";
constexpr const char* QUIT_KEYS[] = {"<Control>q", nullptr};
constexpr const char* CLOSE_KEYS[] = {"<Control>w", nullptr};

void on_quit(GSimpleAction*, GVariant*, gpointer window) { gtk_window_close(GTK_WINDOW(window)); }

}  // namespace

void add_window_keys(GtkApplication* application, GtkWindow* window) {
  g_autoptr(GSimpleAction) quit = g_simple_action_new(QUIT_ACTION, nullptr);
  g_signal_connect_object(quit, "activate", G_CALLBACK(on_quit), window, G_CONNECT_DEFAULT);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(quit));
  gtk_application_set_accels_for_action(application, QUIT_DETAILED, QUIT_KEYS);
  gtk_application_set_accels_for_action(application, CLOSE_DETAILED, CLOSE_KEYS);
}

}  // namespace tessan::gtk
