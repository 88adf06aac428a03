// Choosing the context menu's entries, and applying the choice to the menus the engine offers.
#include "gtk/view/context_menu.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "gtk/view/clipboard_paste.hpp"

namespace tessan::gtk {
namespace {

constexpr std::array TEXT_FIELD_ACTIONS{
    WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL};
constexpr std::array SELECTION_ACTIONS{WEBKIT_CONTEXT_MENU_ACTION_COPY};

std::span<const WebKitContextMenuAction> allowed_actions(MenuTarget target) {
  if (target.editable) return TEXT_FIELD_ACTIONS;
  if (target.selection) return SELECTION_ACTIONS;
  return {};
}

// The engine's own label for Paste, in the language it labels its other entries in.
constexpr const char* ENGINE_TEXT_DOMAIN = "WebKitGTK-6.0";
constexpr const char* PASTE_LABEL = "_Paste";

// The window's own Paste in place of the engine's, which would hand the page the whole clipboard.
void replace_paste(WebKitWebView* view, WebKitContextMenu* menu, WebKitContextMenuItem* stock,
                   unsigned position) {
  webkit_context_menu_insert(
      menu,
      webkit_context_menu_item_new_from_gaction(
          paste_action(view), g_dgettext(ENGINE_TEXT_DOMAIN, PASTE_LABEL), nullptr),
      static_cast<int>(position));
  webkit_context_menu_remove(menu, stock);
}

gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult* hit,
                         gpointer data) {
  const MenuTarget target{webkit_hit_test_result_context_is_editable(hit) != FALSE,
                          webkit_hit_test_result_context_is_selection(hit) != FALSE};
  // The menu's own list changes as entries are removed: work from a copy.
  std::vector<WebKitContextMenuItem*> items;
  std::vector<WebKitContextMenuAction> offered;
  for (GList* link = webkit_context_menu_get_items(menu); link != nullptr; link = link->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(link->data);
    items.push_back(item);
    offered.push_back(webkit_context_menu_item_is_separator(item)
                          ? MENU_SEPARATOR
                          : webkit_context_menu_item_get_stock_action(item));
  }
  const std::vector<bool> kept = kept_menu_entries(offered, target);
  std::vector<WebKitContextMenuAction> shown;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (kept[i]) {
      if (offered[i] == WEBKIT_CONTEXT_MENU_ACTION_PASTE)
        replace_paste(view, menu, items[i], shown.size());
      shown.push_back(offered[i]);
    } else {
      webkit_context_menu_remove(menu, items[i]);
    }
  }
  if (const auto* observer = static_cast<const MenuObserver*>(data); observer && *observer) {
    (*observer)(shown);
  }
  // Handled, so that the engine shows nothing, when nothing is left.
  return shown.empty();
}

}  // namespace

std::vector<bool> kept_menu_entries(std::span<const WebKitContextMenuAction> offered,
                                    MenuTarget target) {
  const auto allowed = allowed_actions(target);
  std::vector<bool> kept(offered.size(), false);
  // The first separator since the last kept entry: kept once another entry is.
  constexpr std::size_t NONE = SIZE_MAX;
  std::size_t pending_separator = NONE;
  bool any_kept = false;
  for (std::size_t i = 0; i < offered.size(); ++i) {
    if (offered[i] == MENU_SEPARATOR) {
      if (any_kept && pending_separator == NONE) pending_separator = i;
      continue;
    }
    if (std::find(allowed.begin(), allowed.end(), offered[i]) == allowed.end()) continue;
    if (pending_separator != NONE) kept[pending_separator] = true;
    pending_separator = NONE;
    kept[i] = true;
    any_kept = true;
  }
  return kept;
}

void restrict_context_menu(WebKitWebView* view, const MenuObserver& observer) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu),
                   const_cast<MenuObserver*>(&observer));
}

}  // namespace tessan::gtk
