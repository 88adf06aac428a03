// Which command lines carry an import link, and what the intake does with it.
#include "core/opened_links.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/base64_encoding.hpp"

namespace tessan::core {
namespace {

// An application that records what the intake asked of it.
class RecordingApp final : public AppHandle {
 public:
  // The window writes into its owner's log rather than one of its own, so its steps and the app's
  // own calls land in one list whose order the tests can compare. The steps use the pointer
  // unchecked, so it must be set before the first of them runs.
  struct RecordingWindow final : Window {
    std::vector<std::string>* log = nullptr;
    // A failing show is still logged before it returns false, so the attempt stays visible in the
    // expected list.
    bool fail_show = false;
    bool show() override {
      log->push_back("show");
      return !fail_show;
    }
    bool unminimize() override {
      log->push_back("unminimize");
      return true;
    }
    bool focus() override {
      log->push_back("focus");
      return true;
    }
  };

  // The pointer refers to this very object's log, so a copy of the app would go on writing to the
  // original's.
  explicit RecordingApp(bool has_window = true) : has_window_(has_window) { window.log = &log; }
  Window* find_window(std::string_view label) override {
    log.push_back("find " + std::string(label));
    return has_window_ ? &window : nullptr;
  }
  bool emit(std::string_view event, const Json& payload) override {
    // A null payload dumps as the text null, which gives the entry "emit profile-opened null".
    log.push_back("emit " + std::string(event) + " " + payload.dump());
    return false;  // a failed emission changes nothing
  }

  std::vector<std::string> log;
  RecordingWindow window;

 private:
  bool has_window_;
};

const std::string PROFILE = R"({"name":"office"})";
const std::string LINK = "tessan5://import/" + test_support::base64url(PROFILE);

TEST(CommandLine, OnlyASingleLinkArgumentCounts) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(links_from_command_line(Args{LINK}), std::vector<std::string>{LINK});
  // The scheme comes back in lower case, so the result is the parsed URL written out again, not
  // the argument as typed.
  EXPECT_EQ(links_from_command_line(Args{"TESSAN5://import/x"}),
            std::vector<std::string>{"tessan5://import/x"});
  EXPECT_EQ(links_from_command_line(Args{"tessan5://import/a b"}),
            std::vector<std::string>{"tessan5://import/a%20b"});
  EXPECT_FALSE(links_from_command_line(Args{}));
  EXPECT_FALSE(links_from_command_line(Args{LINK, LINK}));
  EXPECT_FALSE(links_from_command_line(Args{LINK, "--verbose"}));
  EXPECT_FALSE(links_from_command_line(Args{"/tmp/office.tessan5"}));
  EXPECT_FALSE(links_from_command_line(Args{"https://example.com/x"}));
  // The scheme is right, but the user part is followed by an empty host.
  EXPECT_FALSE(links_from_command_line(Args{"tessan5://a@/x"}));
}

TEST(Intake, StartupLinkFillsTheSlotBringsTheWindowForwardAndAnnounces) {
  RecordingApp app;
  PendingProfileSlot slot;
  LinkSchemePlugin links(std::vector<std::string>{LINK});
  // The links given to the plugin's constructor reach the slot only through this call.
  run_setup_hook(app, slot, links);
  EXPECT_EQ(app.log, (std::vector<std::string>{"find main", "show", "unminimize", "focus",
                                               "emit profile-opened null"}));
  EXPECT_EQ(slot.take(), PROFILE);
  EXPECT_EQ(slot.take(), std::nullopt);
}

TEST(Intake, WindowStepsContinueAfterAFailureAndAMissingWindowIsSkipped) {
  RecordingApp app;
  app.window.fail_show = true;
  PendingProfileSlot slot;
  take_in_links(app, slot, {LINK});
  EXPECT_EQ(app.log, (std::vector<std::string>{"find main", "show", "unminimize", "focus",
                                               "emit profile-opened null"}));

  RecordingApp windowless(false);
  take_in_links(windowless, slot, {LINK});
  EXPECT_EQ(windowless.log, (std::vector<std::string>{"find main", "emit profile-opened null"}));
  EXPECT_EQ(slot.take(), PROFILE);
}

TEST(Intake, LinksWithoutAProfileChangeNothing) {
  // In order: no link, another host, the host in capitals (unlike the scheme, its case counts), a
  // payload that is a JSON array, and one that is not base64.
  const std::vector<std::vector<std::string>> lists = {
      {},
      {"tessan5://other/" + test_support::base64url(PROFILE)},
      {"tessan5://IMPORT/" + test_support::base64url(PROFILE)},
      {"tessan5://import/" + test_support::base64url("[1,2]")},
      {"tessan5://import/%%%"},
  };
  for (const auto& list : lists) {
    RecordingApp app;
    PendingProfileSlot slot;
    // The slot starts filled so that an intake which cleared or overwrote it would show; an empty
    // slot could reveal only a fill.
    slot.put("earlier");
    take_in_links(app, slot, list);
    EXPECT_TRUE(app.log.empty());
    EXPECT_EQ(slot.take(), "earlier");
  }
}

TEST(Intake, FirstLinkWithAProfileWinsAndASecondIntakeReplacesTheFirst) {
  const std::string other = R"({"name":"home"})";
  const std::string other_link = "tessan5://import/" + test_support::base64url(other);
  RecordingApp app;
  PendingProfileSlot slot;
  take_in_links(app, slot, {"tessan5://import/!!", LINK, other_link});
  // Nothing takes the slot between the two intakes, so this one meets a profile still waiting and
  // replaces it.
  take_in_links(app, slot, {other_link});
  EXPECT_EQ(slot.take(), other);
}

TEST(Intake, LaterDeliveriesCountOnlyAsListsOfUrls) {
  RecordingApp app;
  PendingProfileSlot slot;
  LinkSchemePlugin links(std::vector<std::string>{});
  // A delivery names neither app nor slot; this hook ties the plugin to both, so it must run
  // before the first delivery even with no start-up links.
  run_setup_hook(app, slot, links);
  EXPECT_TRUE(app.log.empty());

  links.deliver(Json(LINK));                        // not a list
  links.deliver(Json::array({LINK, 5}));            // not all strings
  // One bad entry discards the whole list, though the LINK beside it would fill the slot alone.
  links.deliver(Json::array({LINK, "not a url"}));  // not all URLs
  EXPECT_EQ(slot.take(), std::nullopt);

  // A URL of another scheme is passed over here and the next one is used, whereas a foreign URL on
  // the command line yields no list.
  links.deliver(Json::array({"https://example.com/", LINK}));
  EXPECT_EQ(slot.take(), PROFILE);
}

}  // namespace
}  // namespace tessan::core
