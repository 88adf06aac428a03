// Many commands in flight at once, the way a busy page and a start-up link meet: tunnel calls,
// picture reading on the blocking pool, and takes of the pending profile while the link intake
// fills it. Run under ThreadSanitizer by the tsan preset; every build checks the answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/commands.hpp"
#include "core/opened_links.hpp"
#include "recognition/pictures/messages.hpp"
#include "service/native_service.hpp"
#include "support/pictures/picture_test_support.hpp"

namespace tessan::core {
namespace {

const std::string PROFILE = R"({"v":5,"name":"concurrent"})";

// Counts answers per kind and wakes the test when all have come; a call answered twice or with
// an unexpected value is recorded as a fault.
class Tally {
 public:
  explicit Tally(int expected) : expected_(expected) {}

  Reply expect(std::function<bool(const Result<Json>&)> right) {
    auto answered = std::make_shared<std::atomic<int>>(0);
    return [this, answered, right = std::move(right)](Result<Json> outcome) {
      const bool twice = answered->fetch_add(1) != 0;
      const bool wrong = !right(outcome);
      std::lock_guard lock(mutex_);
      if (twice) faults_.push_back("answered twice");
      if (wrong) faults_.push_back(outcome ? outcome.value().dump() : outcome.message());
      if (++answers_ == expected_) done_.notify_all();
    };
  }

  // The faults, once every call was answered (or a minute passed).
  std::vector<std::string> wait() {
    std::unique_lock lock(mutex_);
    if (!done_.wait_for(lock, std::chrono::minutes(1), [this] { return answers_ == expected_; })) {
      faults_.push_back("only " + std::to_string(answers_) + " of " + std::to_string(expected_) +
                        " calls answered");
    }
    return faults_;
  }

 private:
  const int expected_;
  std::mutex mutex_;
  std::condition_variable done_;
  int answers_ = 0;
  std::vector<std::string> faults_;
};

class SilentApp final : public AppHandle {
 public:
  Window* find_window(std::string_view) override { return nullptr; }
  bool emit(std::string_view, const Json&) override {
    ++events;
    return true;
  }
  std::atomic<int> events = 0;
};

bool rejected_with(const Result<Json>& outcome, std::string_view message) {
  return !outcome && outcome.message() == message;
}

TEST(Concurrency, ManyCommandsInFlightAnswerEachOnceAndRight) {
  Backend backend;
  Dispatcher dispatcher(backend);
  SilentApp app;

  using recognition::testing::grey_png;
  using recognition::testing::qr_picture;
  using recognition::testing::standard_base64;
  const std::string link = "tessan5://import/" + test_support::base64url(PROFILE);
  const std::string with_profile = standard_base64(grey_png(qr_picture(link)));
  const std::string without_code = standard_base64(grey_png(recognition::testing::blank(64, 64)));

  constexpr int ROUNDS = 40;
  constexpr int FILLS = 200;
  // Per round: two tunnel calls, two pictures, one text, one take.
  Tally tally(ROUNDS * 6);
  std::atomic<int> taken = 0;

  // The intake fills the slot over and over while the calls run.
  std::thread intake([&] {
    for (int i = 0; i < FILLS; ++i) take_in_links(app, backend.pending_profile, {link});
  });

  std::vector<std::thread> callers;
  for (int caller = 0; caller < 2; ++caller) {
    callers.emplace_back([&] {
      for (int round = 0; round < ROUNDS / 2; ++round) {
        handle_page_call(
            dispatcher, "native", Json{{"method", "state"}},
            tally.expect([](const auto& o) { return rejected_with(o, service::NO_TUNNEL_HERE); }));
        handle_page_call(
            dispatcher, "native", Json{{"method", "saveProfile"}, {"args", {{"profile", PROFILE}}}},
            tally.expect([](const auto& o) { return rejected_with(o, service::NO_TUNNEL_HERE); }));
        handle_page_call(dispatcher, "profile_from_image", Json{{"data", with_profile}},
                         tally.expect([](const auto& o) { return o && o.value() == PROFILE; }));
        handle_page_call(dispatcher, "profile_from_image", Json{{"data", without_code}},
                         tally.expect([](const auto& o) {
                           return rejected_with(o, recognition::messages::NO_QR_CODE);
                         }));
        handle_page_call(dispatcher, "profile_from_text", Json{{"text", "see " + link}},
                         tally.expect([](const auto& o) { return o && o.value() == PROFILE; }));
        handle_page_call(dispatcher, "take_pending_profile", Json::object(),
                         tally.expect([&taken](const auto& o) {
                           if (o && o.value() == PROFILE) ++taken;
                           return o && (o.value().is_null() || o.value() == PROFILE);
                         }));
      }
    });
  }
  for (auto& caller : callers) caller.join();
  intake.join();

  EXPECT_EQ(tally.wait(), std::vector<std::string>{});
  // Every fill announced itself; a take never saw a torn or foreign value, and the slot now holds
  // the last fill unless a take came after it.
  EXPECT_EQ(app.events.load(), FILLS);
  const auto last = backend.pending_profile.take();
  EXPECT_LE(taken.load() + (last ? 1 : 0), FILLS);
  if (last) {
    EXPECT_EQ(*last, PROFILE);
  }
}

}  // namespace
}  // namespace tessan::core
