// The keyboard focus stays with the page. The engine keeps a hidden text widget of its own inside
// the web view; when Tab leaves the page GTK would hand it the focus, where it collects what is
// typed and shows nothing. The focus goes back to the view instead.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace tessan::gtk {

// Watches `window` for as long as it lives; `view` is its page.
void keep_focus_in_view(GtkWindow* window, WebKitWebView* view);

}  // namespace tessan::gtk
