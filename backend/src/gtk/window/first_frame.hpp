// Work that waits for the window's first frame: what would otherwise hold the frame back (starting
// the engine's processes, the window icon) runs once the window is on screen.
#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace tessan::gtk {

// Runs `then` once, on the main loop, after `window` (presented already) has painted its first
// frame; or once the main loop has nothing else to do, should a window system never let it paint,
// so that nothing waits for a frame that does not come.
void after_first_frame(GtkWindow* window, std::function<void()> then);

}  // namespace tessan::gtk
