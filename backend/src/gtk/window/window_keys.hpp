// The desktop's keys for the window: Ctrl+Q quits and Ctrl+W closes the window, both as closing
// the window does (with one window, closing it ends the program).
#pragma once

#include <gtk/gtk.h>

namespace tessan::gtk {

// Adds the quit action to `application` and both keys to it, for `window`.
void add_window_keys(GtkApplication* application, GtkWindow* window);

}  // namespace tessan::gtk
