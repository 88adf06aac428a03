// The program's one web view: its storage in the app's per-user folders, the app's origin, the
// call bridge, and the rule that it shows the app's own pages and opens no other window.
#pragma once

#include <webkit/webkit.h>

#include "gtk/app/shell_observer.hpp"
#include "gtk/bridge/script_channel.hpp"
#include "gtk/origin/asset_scheme.hpp"

namespace tessan::gtk {

// Lets a program built for tests put its view under a WebDriver's control: called on the context
// before the view is made, with what answers the view later; answers whether the view is to be made
// under automation. The shipped program has none.
using AutomationHook = bool (*)(WebKitWebContext* context, CurrentView current);

// Makes the view on the program's web context, the origin and the bridge attached. The caller
// owns the (floating) view; `current` answers it to whoever asks for it later. Each navigation the
// view refuses is reported to `milestone` (when not empty), which must outlive the view.
WebKitWebView* make_web_view(AssetScheme& origin, ScriptChannel& channel,
                             const CurrentView& current, AutomationHook automation,
                             const MilestoneObserver& milestone);

}  // namespace tessan::gtk
