// What a benchmark or a test may watch of the running program: its page calls, its start-up
// milestones and the context menus it offers.
// The program itself passes no observer, so it writes nothing and keeps no record.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string_view>

#include "gtk/bridge/call_runner.hpp"
#include "gtk/view/context_menu.hpp"

namespace tessan::gtk {

// Start-up milestones as they pass: "gtk-init", "window-presented", "first-frame" once the window
// has painted, "served <path>" as each page file reaches the engine, "load-finished" once the
// page's load event has run; and "refused <address>" whenever the view refuses to go somewhere.
using MilestoneObserver = std::function<void(std::string_view milestone)>;

struct ShellObserver {
  PageCallObserver page_call;
  MilestoneObserver milestone;
  MenuObserver menu = {};
};

// Reports "first-frame" once the window, shown already, has painted its first frame.
void watch_first_frame(GtkWindow* window, const MilestoneObserver& observer);

// Reports the view's page milestones ("served <path>", "load-finished") to `observer`, which must
// outlive the view; does nothing when it is empty.
void watch_page_milestones(WebKitWebView* view, const MilestoneObserver& observer);

}  // namespace tessan::gtk
