// The page comes back when its web process ends abnormally (a crash, the kernel's OOM killer, the
// engine's memory limit): the app's page loads again in the same window, and its start sequence
// rebuilds its state from the backend. A crash loop stops instead at a plain message with a Reload
// button, shown in the view's place.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace tessan::gtk {

// Watches `view`, the child of `window`, for as long as the view lives.
void recover_page_on_crash(GtkWindow* window, WebKitWebView* view);

}  // namespace tessan::gtk
