// The context menu's entries as chosen from the engine's menus: what a text field, selected text
// and the rest of the page keep, and how separators are tidied around what is removed.
#include "gtk/view/context_menu.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tessan::gtk {
namespace {

using Actions = std::vector<WebKitContextMenuAction>;

// A separator takes a place in the list like any action, so one list holds the menu's order and
// each flag returned for it belongs to the entry at the same index.
constexpr auto SEPARATOR = MENU_SEPARATOR;
constexpr auto CUT = WEBKIT_CONTEXT_MENU_ACTION_CUT;
constexpr auto COPY = WEBKIT_CONTEXT_MENU_ACTION_COPY;
constexpr auto PASTE = WEBKIT_CONTEXT_MENU_ACTION_PASTE;
constexpr auto SELECT_ALL = WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL;

// Menus as the engine builds them for each place.
const Actions TEXT_FIELD_MENU{WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
                              SEPARATOR,
                              WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
                              WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
                              SEPARATOR,
                              CUT,
                              COPY,
                              PASTE,
                              WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
                              WEBKIT_CONTEXT_MENU_ACTION_DELETE,
                              SEPARATOR,
                              SELECT_ALL,
                              SEPARATOR,
                              WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
                              WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
                              WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
                              SEPARATOR,
                              WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT};
// Holds none of the four editing actions, so nothing is kept and its separator has to go as well.
const Actions PAGE_MENU{WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
                        WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                        WEBKIT_CONTEXT_MENU_ACTION_STOP,
                        WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
                        SEPARATOR,
                        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT};
// Once the last entry is removed the separator would trail, so COPY must be left alone.
const Actions SELECTION_MENU{COPY, SEPARATOR, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT};
// COPY comes last here: with text selected it is the one entry kept, and the separator before it
// would then lead the menu. Without a selection COPY goes too.
const Actions LINK_MENU{WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
                        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
                        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
                        WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
                        SEPARATOR,
                        COPY};
// These copy the image or its address and are actions other than COPY, so a selection elsewhere on
// the page keeps none of them.
const Actions IMAGE_MENU{WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
                         WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
                         WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
                         WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD};

// Turns the flags back into the actions they keep, so that a case can state the menu it expects.
// For {SEPARATOR, CUT, SEPARATOR} the flags are false, true, false and the result is {CUT}.
Actions kept(const Actions& offered, MenuTarget target) {
  const std::vector<bool> flags = kept_menu_entries(offered, target);
  // A wrong size fails the test but does not end it, so the loop below is bounded by both sizes.
  EXPECT_EQ(flags.size(), offered.size());
  Actions result;
  for (std::size_t i = 0; i < offered.size() && i < flags.size(); ++i) {
    if (flags[i]) result.push_back(offered[i]);
  }
  return result;
}

TEST(ContextMenu, KeepsEditingInTextFieldsAndCopyOverSelectedText) {
  struct Case {
    const char* what;
    Actions offered;
    MenuTarget target;
    Actions expected;
  };
  const MenuTarget field{.editable = true};
  const MenuTarget field_selection{.editable = true, .selection = true};
  const MenuTarget selection{.selection = true};
  const MenuTarget page{};
  // In the text field's menu 5 of 18 entries stay. Pasting as plain text and deleting are dropped
  // although they edit, and of the five separators only the one between PASTE and SELECT_ALL has a
  // kept entry on both sides. LINK_MENU appears with two targets to show that the selection, not
  // the menu, decides whether COPY stays.
  const Case cases[] = {
      {"a text field", TEXT_FIELD_MENU, field, {CUT, COPY, PASTE, SEPARATOR, SELECT_ALL}},
      {"selected text in a text field",
       TEXT_FIELD_MENU,
       field_selection,
       {CUT, COPY, PASTE, SEPARATOR, SELECT_ALL}},
      {"selected text", SELECTION_MENU, selection, {COPY}},
      {"selected text in a link", LINK_MENU, selection, {COPY}},
      {"the page", PAGE_MENU, page, {}},
      {"a link", LINK_MENU, page, {}},
      {"an image", IMAGE_MENU, page, {}},
      {"an image, with text selected elsewhere", IMAGE_MENU, selection, {}},
      // What an editable target offers only counts when the engine offers it.
      {"a read-only field with a selection", SELECTION_MENU, selection, {COPY}},
      {"an empty menu", {}, field, {}},
      {"an application's own entry", {WEBKIT_CONTEXT_MENU_ACTION_CUSTOM, COPY}, field, {COPY}},
  };
  for (const auto& c : cases) EXPECT_EQ(kept(c.offered, c.target), c.expected) << c.what;
}

// The target is an editable field throughout, where CUT, PASTE and SELECT_ALL are kept, so the
// cases differ only in what becomes of the separators.
TEST(ContextMenu, KeepsSeparatorsOnlyBetweenKeptEntries) {
  const MenuTarget field{.editable = true};
  struct Case {
    const char* what;
    Actions offered;
    Actions expected;
  };
  // With RELOAD gone from {CUT, SEPARATOR, RELOAD, SEPARATOR, PASTE}, two separators would touch,
  // and one must remain. Which of the two is kept does not show, as the result holds actions and
  // not their places.
  const Case cases[] = {
      {"leading and trailing", {SEPARATOR, CUT, SEPARATOR}, {CUT}},
      {"a run between kept entries", {CUT, SEPARATOR, SEPARATOR, PASTE}, {CUT, SEPARATOR, PASTE}},
      {"around removed entries",
       {CUT, SEPARATOR, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, SEPARATOR, PASTE},
       {CUT, SEPARATOR, PASTE}},
      {"only separators", {SEPARATOR, SEPARATOR}, {}},
      {"a group wholly removed at the end",
       {SELECT_ALL, SEPARATOR, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       {SELECT_ALL}},
  };
  for (const auto& c : cases) EXPECT_EQ(kept(c.offered, field), c.expected) << c.what;
}

}  // namespace
}  // namespace tessan::gtk
