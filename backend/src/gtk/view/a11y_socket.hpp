// The page's accessible tree, joined to the window's where GTK cannot do it. The engine publishes
// the page's tree from its web process, under a root that waits to be told its parent; GTK 4.14
// and later give it one through their own socket object. Older GTK has none, so the program serves
// that socket itself, on a connection of its own to the accessibility bus: its parent is the web
// view's node in GTK's tree and its child is the page's root, which it then tells where it is
// embedded. Screen readers walking up from the page then reach the window and the application.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessan::gtk {

// Whether GTK of this version leaves the joining to the program: it gained its own socket in 4.14.
bool needs_own_a11y_socket(unsigned major, unsigned minor);

// The parent process id in the text of /proc/<pid>/stat, or nothing when the text is not one.
std::optional<long> parent_process(std::string_view stat);

// Whether `pid` is a descendant of `ancestor`, following `parent_of` (nothing when a process is
// gone or unreadable). A process is not its own descendant.
bool descends_from(long pid, long ancestor,
                   const std::function<std::optional<long>(long)>& parent_of);

// The most recently connected of these unique bus names (":1.9" before ":1.10"), or nothing when
// there is none.
std::optional<std::string> newest_bus_name(const std::vector<std::string>& names);

// What the registry answered when asked for the event listeners registered with it: a reply that
// did not come, or that cannot be read, tells nothing either way.
enum class Listeners { none, some, unknown };

// The answer `reply` to GetRegisteredEvents, of type (a(ss)), holds; nothing when no reply came.
Listeners listeners_in(GVariant* reply);

// Whether a screen reader registering a listener now calls for the page to be loaded again in a
// new web process: only when that process is known to have started with no listener at all, since
// it then sends no event. An unknown start is left alone: a reload costs the user unsaved text.
bool reload_for_new_listener(Listeners at_web_start);

// Whether, once the page's root is joined, the focus is moved into the page again: when the page
// has loaded after it came back from an abnormal end of its web process, while the view has the
// focus. The new page's own focus came before a screen reader could place it in the window, so
// the reader would otherwise stay on the ended page's focus, and speak nothing more.
bool refocus_after_embed(bool page_loaded, bool after_abnormal_end, bool view_focused);

// Joins the page's tree of `view` to the window's for the view's life, when GTK of this run needs
// it and there is an accessibility bus; otherwise does nothing. All bus work is asynchronous or on
// a worker thread: nothing waits on the main loop.
void join_page_accessibility(WebKitWebView* view);

}  // namespace tessan::gtk
