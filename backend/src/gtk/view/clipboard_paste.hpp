// Pasting from the clipboard into the page, done by the window: Ctrl+V, Shift+Insert and the
// context menu's Paste read the clipboard natively and hand the page at most PASTE_MOST_UNITS of
// its text. The engine's own paste hands the page the whole clipboard first, which for tens of
// megabytes holds the window for seconds, though no field of the page takes more than this.
#pragma once

#include <webkit/webkit.h>

#include <cstddef>

namespace tessan::gtk {

// The most UTF-16 code units one paste hands the page: the profile field's own limit, which the
// longest import link fits with room to spare.
inline constexpr std::size_t PASTE_MOST_UNITS = 262144;

// Takes Ctrl+V and Shift+Insert in `view` before the engine does, and pastes as paste_clipboard().
void take_paste_keys(WebKitWebView* view);

// Reads the clipboard's text, at most PASTE_MOST_UNITS of it, and hands it to the page's
// `tessanPaste(text, cut)`, which inserts it where the page's focus is; `cut` tells whether the
// clipboard held more. Nothing happens when the clipboard holds no text or the view is gone.
void paste_clipboard(WebKitWebView* view);

// An action that pastes into `view` as paste_clipboard() does, for the context menu; owned by the
// view.
GAction* paste_action(WebKitWebView* view);

}  // namespace tessan::gtk
