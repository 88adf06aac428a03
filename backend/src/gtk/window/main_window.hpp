// The window labelled "main": made from the program's fixed window settings, holding the view.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "core/app_handle.hpp"

namespace tessan::gtk {

// Makes the application's window, still empty and not yet shown; null when it cannot be made.
GtkWindow* make_main_window(GtkApplication* application);

// Makes the view the window's content. The page's own window.close(), and a driver ending its
// session, close the window.
void set_main_view(GtkWindow* window, WebKitWebView* view);

// The window as the backend core asks things of it.
class MainWindow final : public core::Window {
 public:
  explicit MainWindow(GtkWindow* window) : window_(window) {}
  bool show() override;
  bool unminimize() override;
  bool focus() override;

 private:
  GtkWindow* window_;
};

}  // namespace tessan::gtk
