// The page's file inputs open the desktop's own file chooser (through the portal where one runs)
// rather than the engine's anonymous one: titled for the input that asked, in the page's language,
// with a filter named for what that input accepts, and starting in the folder last chosen from or
// else the user's home, never in Recent.
#pragma once

#include <webkit/webkit.h>

namespace tessan::gtk {

// Handles `view`'s run-file-chooser. The page's `tessanChooser()` answers which input opened
// the chooser: { title, filter, suffixes, types }; without an answer the chooser opens untitled
// with the engine's own filter. The choice goes back to the page as the engine's would.
void take_file_choosers(WebKitWebView* view);

}  // namespace tessan::gtk
