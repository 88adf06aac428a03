// The web view's context menu: a text field offers the editing actions, selected text elsewhere
// offers Copy, and everything else gets no menu. The engine's other entries (navigation, reload,
// saving images and links, the inspector, input methods) mean nothing in a one-page app window.
// Paste is the window's own (gtk/view/clipboard_paste), under the engine's label.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <span>
#include <vector>

namespace tessan::gtk {

// The stock action a separator carries in a menu.
inline constexpr WebKitContextMenuAction MENU_SEPARATOR = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

// Where the menu was asked for.
struct MenuTarget {
  bool editable = false;   // in a text field
  bool selection = false;  // over selected text
};

// For each entry of `offered` (stock actions in menu order, separators as MENU_SEPARATOR), whether
// the menu keeps it. A separator is kept only between two kept entries, once.
std::vector<bool> kept_menu_entries(std::span<const WebKitContextMenuAction> offered,
                                    MenuTarget target);

// Sees each menu as it is offered, after the entries are chosen: its stock actions in order,
// empty when no menu is shown. The shipped program passes none.
using MenuObserver = std::function<void(std::span<const WebKitContextMenuAction> offered)>;

// Cuts each of the view's context menus down to the kept entries, and shows none when nothing is
// kept; a kept Paste is the window's own. `observer` (which may be empty) must outlive the view.
void restrict_context_menu(WebKitWebView* view, const MenuObserver& observer);

}  // namespace tessan::gtk
