// The program's one web view: its storage in the app's per-user folders, the app's origin, the
// call bridge, and the rule that it shows the app's own pages and opens no other window.
#pragma once

#include <webkit/webkit.h>

#include "gtk/asset_scheme.hpp"
#include "gtk/page_bridge.hpp"

namespace tessan::gtk {

// Makes the view on the default web context, the origin and the bridge attached. The caller
// owns the (floating) view; `current` answers it to whoever asks for it later.
WebKitWebView* make_web_view(AssetScheme& origin, PageBridge& bridge, const CurrentView& current);

}  // namespace tessan::gtk
