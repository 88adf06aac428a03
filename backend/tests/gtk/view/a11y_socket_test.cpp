// The accessibility socket's decisions: on which GTK it serves, how a process of ours is told
// from another on the bus, and which of several web connections is the page's.
#include "gtk/view/a11y_socket.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tessan::gtk {
namespace {

TEST(A11ySocket, ServesOnlyWhereGtkHasNoSocketOfItsOwn) {
  struct Case {
    unsigned major;
    unsigned minor;
    bool needed;
  };
  const Case cases[] = {
      {4, 0, true},   {4, 8, true},   {4, 12, true}, {4, 13, true}, {4, 14, false},
      {4, 16, false}, {4, 99, false}, {5, 0, false}, {3, 24, true},
  };
  for (const auto& [major, minor, needed] : cases) {
    EXPECT_EQ(needs_own_a11y_socket(major, minor), needed) << major << "." << minor;
  }
}

TEST(A11ySocket, ReadsTheParentFromAProcessStatLine) {
  struct Case {
    const char* stat = nullptr;
    std::optional<long> parent;
  };
  const Case cases[] = {
      {"1234 (tessan) S 1000 1234 1234 0 -1 4194560", 1000},
      // The command name may hold spaces and parentheses of its own.
      {"77 (Web Content) R 76 77", 76},
      {"77 (a) b) (c) S 5 77", 5},
      {"78 (x) Z 0", 0},
      {"", std::nullopt},
      {"12 tessan S 1", std::nullopt},
      {"12 (tessan)", std::nullopt},
      {"12 (tessan) S", std::nullopt},
      {"12 (tessan) S x 3", std::nullopt},
      {"12 (tessan) S 12a 3", std::nullopt},
  };
  for (const auto& [stat, parent] : cases) EXPECT_EQ(parent_process(stat), parent) << stat;
}

TEST(A11ySocket, FollowsParentsUpToTheProgram) {
  // 100 is the program; 200 a bus proxy under two sandbox layers; 300 another program's.
  const std::map<long, long> parents{{100, 1},   {110, 100}, {120, 110}, {200, 120}, {300, 1},
                                     {310, 300}, {400, 400}, {500, 501}, {501, 500}};
  const auto parent_of = [&](long pid) -> std::optional<long> {
    const auto found = parents.find(pid);
    if (found == parents.end()) return std::nullopt;
    return found->second;
  };
  struct Case {
    long pid;
    bool ours;
  };
  const Case cases[] = {
      {110, true},  {200, true},  {100, false},  // not its own descendant
      {310, false}, {300, false}, {999, false},  // gone
      {400, false}, {500, false},                // rings of reused ids end
  };
  for (const auto& [pid, ours] : cases) EXPECT_EQ(descends_from(pid, 100, parent_of), ours) << pid;
}

TEST(A11ySocket, PicksTheNewestConnection) {
  struct Case {
    std::vector<std::string> names;
    std::optional<std::string> newest;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{":1.3"}, ":1.3"},
      {{":1.9", ":1.10", ":1.2"}, ":1.10"},
      {{":2.1", ":1.40"}, ":2.1"},
      {{"org.a11y.Bus", ":1.4", ":x.5", ":1.", ":1.5y"}, ":1.4"},
      {{"org.a11y.Bus"}, std::nullopt},
  };
  for (const auto& [names, newest] : cases) {
    EXPECT_EQ(newest_bus_name(names), newest) << testing::PrintToString(names);
  }
}

TEST(A11ySocket, ReadsTheRegistrysListenersInThreeStates) {
  g_autoptr(GVariant) none = g_variant_ref_sink(g_variant_new_parsed("(@a(ss) [],)"));
  g_autoptr(GVariant) some =
      g_variant_ref_sink(g_variant_new_parsed("([(':1.7', 'object:state-changed:focused')],)"));
  // Not the reply asked for: read as no answer, never as no listener.
  g_autoptr(GVariant) other = g_variant_ref_sink(g_variant_new_parsed("(@as [],)"));
  EXPECT_EQ(listeners_in(none), Listeners::none);
  EXPECT_EQ(listeners_in(some), Listeners::some);
  EXPECT_EQ(listeners_in(other), Listeners::unknown);
  EXPECT_EQ(listeners_in(nullptr), Listeners::unknown);
}

TEST(A11ySocket, ReloadsForANewListenerOnlyWhenThePageKnewNone) {
  EXPECT_TRUE(reload_for_new_listener(Listeners::none));
  EXPECT_FALSE(reload_for_new_listener(Listeners::some));
  // A registry that did not answer (a busy machine) must not cost the user a reload.
  EXPECT_FALSE(reload_for_new_listener(Listeners::unknown));
}

TEST(A11ySocket, MovesTheFocusIntoAPageBackFromAnAbnormalEnd) {
  struct Case {
    bool page_loaded;
    bool after_abnormal_end;
    bool view_focused;
    bool refocus;
  };
  const Case cases[] = {
      {true, true, true, true},
      // The first page, or one loaded again by the program itself: its own focus reaches the
      // reader, and moving it would change what the user's next Tab does.
      {true, false, true, false},
      // Joined as its load was committed: the page has no focus to tell yet.
      {false, true, true, false},
      // The window is elsewhere: the page's focus is told when the window comes back.
      {true, true, false, false},
  };
  for (const auto& [page_loaded, after_abnormal_end, view_focused, refocus] : cases) {
    EXPECT_EQ(refocus_after_embed(page_loaded, after_abnormal_end, view_focused), refocus)
        << page_loaded << after_abnormal_end << view_focused;
  }
}

}  // namespace
}  // namespace tessan::gtk
