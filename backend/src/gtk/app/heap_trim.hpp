// Giving back what the start leaves behind: the heap pages freed once the page has loaded and its
// first calls are answered go back to the system, once.
#pragma once

#include <webkit/webkit.h>

namespace tessan::gtk {

// Once the view's first load has finished and a moment has passed for the page's start-up calls,
// returns the free pages of every malloc arena to the system (about 2 MiB of the window's
// process at idle).
void trim_heap_after_first_load(WebKitWebView* view);

}  // namespace tessan::gtk
