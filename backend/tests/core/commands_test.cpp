// The command table as the page meets it: names, argument rules, answers and messages.
#include "core/commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/call_helpers.hpp"

namespace tessan::core {
namespace {

using testing::Answer;
using testing::call;
using testing::rejected;
using testing::resolved;

// Sends commands through a Dispatcher over a real Backend and compares the whole answer, a
// resolved value or a rejection message. Single calls are rows of one parameterised table; the
// separate tests cover what a row cannot express, such as state kept between calls, a service that
// throws, a full blocking pool and the order of answers. The last two tests drive WorkerPool
// directly, with no dispatcher. Latches and promises, not sleeps, fix the moment at which a
// concurrent check is made.
struct Case {
  const char* name;
  const char* command;
  Json args;
  Answer expected;
};

// GoogleTest builds a new fixture for each row, so nothing one command leaves in the backend can
// change the answer to another.
class CommandsTest : public ::testing::TestWithParam<Case> {
 protected:
  // Declared before the dispatcher that is built on it: members are initialised in this order and
  // destroyed in reverse, so the backend outlives the dispatcher.
  Backend backend;
  Dispatcher dispatcher{backend};
};

TEST_P(CommandsTest, AnswersExactly) {
  const Case& c = GetParam();
  EXPECT_EQ(call(dispatcher, c.command, c.args), c.expected);
}

// The text_found row puts blanks before this text and a line feed after it, and expects exactly
// these bytes back, not a reformatted JSON value.
const std::string PROFILE = R"({"v":5,"name":"x"})";

// The first field of a row becomes the test's name suffix, so it must be unique in the table and
// hold only letters, digits and underscores. Command names are matched exactly: another case or a
// leading blank is "not found", while the name with a colon gets the ACL message instead. Rows
// with a missing or mistyped argument expect the message naming that argument, not one from the
// command's own work.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandsTest,
    ::testing::Values(
        Case{"platform", "platform", Json::object(), resolved("other")},
        Case{"platform_ignores_args", "platform", Json{{"x", 1}}, resolved("other")},
        Case{"app_version", "app_version", Json::object(), resolved("0.1.0 (build 61247066)")},
        Case{"service_config", "service_config", Json::object(),
             resolved(Json{{"updateConfigured", false}})},
        Case{"take_pending_empty", "take_pending_profile", Json::object(), resolved(nullptr)},
        Case{"name_in_other_case", "Platform", Json::object(),
             rejected("Command Platform not found")},
        Case{"name_with_leading_space", " platform", Json::object(),
             rejected("Command  platform not found")},
        Case{"empty_name", "", Json::object(), rejected("Command  not found")},
        Case{"plugin_operation", "event:listen", Json{{"event", "profile-opened"}},
             rejected("Command event:listen not allowed by ACL")},
        Case{"text_found", "profile_from_text", Json{{"text", "  " + PROFILE + "\n"}},
             resolved(PROFILE)},
        Case{"text_extra_keys", "profile_from_text", Json{{"text", PROFILE}, {"more", true}},
             resolved(PROFILE)},
        Case{"text_nothing", "profile_from_text", Json{{"text", "hello"}},
             rejected("No Tessan profile was found.")},
        Case{"text_missing", "profile_from_text", Json::object(),
             rejected("invalid args `text` for command `profile_from_text`: missing field `text`")},
        Case{"text_number", "profile_from_text", Json{{"text", 5}},
             rejected("invalid args `text` for command `profile_from_text`: invalid type: number, "
                      "expected a string")},
        Case{"text_null", "profile_from_text", Json{{"text", nullptr}},
             rejected("invalid args `text` for command `profile_from_text`: invalid type: null, "
                      "expected a string")},
        Case{"text_key_in_other_case", "profile_from_text", Json{{"Text", PROFILE}},
             rejected("invalid args `text` for command `profile_from_text`: missing field `text`")},
        Case{"args_not_an_object", "profile_from_text", Json::array({PROFILE}),
             rejected("invalid args `text` for command `profile_from_text`: invalid type: array, "
                      "expected an object")},
        Case{"native_state", "native", Json{{"method", "state"}, {"args", Json::object()}},
             rejected("the tunnel runs only on Android and macOS")},
        Case{"native_without_args", "native", Json{{"method", "state"}},
             rejected("the tunnel runs only on Android and macOS")},
        Case{"native_missing_method", "native", Json{{"args", Json::object()}},
             rejected("invalid args `method` for command `native`: missing field `method`")},
        Case{"native_method_number", "native", Json{{"method", 3}},
             rejected("invalid args `method` for command `native`: invalid type: number, "
                      "expected a string")},
        Case{"native_unknown", "native", Json{{"method", "State"}},
             rejected("unknown method State")},
        Case{"check_update", "check_update", Json::object(), resolved(Json{{"configured", false}})},
        Case{"open_update", "open_external", Json{{"what", "update"}},
             rejected("No update is offered.")},
        Case{"open_other", "open_external", Json{{"what", "Update"}}, rejected("Unknown address.")},
        Case{"open_trailing_blank", "open_external", Json{{"what", "update "}},
             rejected("Unknown address.")},
        Case{"open_missing", "open_external", Json::object(),
             rejected("invalid args `what` for command `open_external`: missing field `what`")},
        Case{"clipboard", "profile_from_clipboard", Json::object(),
             rejected("Use Scan QR code on this device.")},
        Case{
            "image_missing", "profile_from_image", Json::object(),
            rejected("invalid args `data` for command `profile_from_image`: missing field `data`")},
        Case{"image_bad_base64", "profile_from_image", Json{{"data", "abc"}},
             rejected("The image could not be read.")},
        Case{"image_not_an_image", "profile_from_image", Json{{"data", "aGVsbG8="}},
             rejected("This is not an image the app can read (use PNG or JPEG).")}),
    [](const auto& info) { return std::string(info.param.name); });

// The slot holds one profile: the second put replaces the first, so "first" is never delivered,
// and taking the profile empties the slot.
TEST(PendingProfileCommand, AnswersOnceThenNull) {
  Backend backend;
  Dispatcher dispatcher(backend);
  backend.pending_profile.put("first");
  backend.pending_profile.put("second");
  EXPECT_EQ(call(dispatcher, "take_pending_profile"), resolved("second"));
  EXPECT_EQ(call(dispatcher, "take_pending_profile"), resolved(nullptr));
}

// The message shows how far the call got: with an empty slot it would be "No update is offered.",
// so the opener's own refusal proves that the offered address passed the checks before it.
TEST(ExternalOpening, OfferedAddressGoesToTheOpener) {
  Backend backend;
  Dispatcher dispatcher(backend);
  backend.update_address.offer("https://example.invalid/tessan.pkg");
  EXPECT_EQ(call(dispatcher, "open_external", Json{{"what", "update"}}),
            rejected("Not available here."));
}

// A tunnel service that fails by throwing instead of answering.
class ThrowingService final : public service::NativeService {
 public:
  Result<Json> call(std::string_view, const Json&) override { throw std::runtime_error("boom"); }
};

// The text given to the exception must reach the page inside the rejection, so the expected value
// is built with failed_task_message and not written out here.
TEST(AsyncCommands, ThrowingTaskBecomesARejectionNamingTheFailure) {
  Backend backend;
  backend.native = std::make_unique<ThrowingService>();
  Dispatcher dispatcher(backend);
  const Answer answer = call(dispatcher, "native", Json{{"method", "state"}});
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, failed_task_message("boom"));
  // The pool survives and keeps answering.
  EXPECT_EQ(call(dispatcher, "check_update"), resolved(Json{{"configured", false}}));
}

TEST(AsyncCommands, BlockingWorkDoesNotStarveCommandTasks) {
  Backend backend;
  Dispatcher dispatcher(backend);
  // Fill every blocking worker, and queue more behind them, with jobs held on a latch.
  std::latch gate(1);
  // Twice the number of threads: the first half occupies each blocking worker, and the other half
  // has to wait in the queue behind them.
  const std::size_t held_jobs = Runtime::BLOCKING_THREADS * 2;
  // Counts workers, not jobs: it reaches zero once as many jobs have started as there are blocking
  // threads.
  std::latch started(static_cast<std::ptrdiff_t>(Runtime::BLOCKING_THREADS));
  std::atomic<std::size_t> starts{0};
  std::atomic<int> finished{0};
  for (std::size_t i = 0; i < held_jobs; ++i) {
    backend.runtime.spawn_blocking([&] {
      // The increment yields the old value, so only the first BLOCKING_THREADS jobs count down.
      // The queued half starts after the gate opens, and counting a latch below zero is undefined
      // behaviour.
      if (starts++ < Runtime::BLOCKING_THREADS) started.count_down();
      gate.wait();
      ++finished;
    });
  }
  // Without this wait the command below could be answered while a blocking worker was still free,
  // and the test would prove nothing.
  started.wait();
  // A command task still answers at once.
  EXPECT_EQ(call(dispatcher, "native", Json{{"method", "state"}}),
            rejected("the tunnel runs only on Android and macOS"));
  // Zero here shows that the answer came while the jobs were still held, not after a worker had
  // been freed.
  EXPECT_EQ(finished.load(), 0);
  gate.count_down();
}

// A name of exactly the limit is quoted whole; one byte more and the quote is cut and ends in an
// ellipsis.
TEST(CommandNames, TooLongIsNotFoundQuotingItsFirst64Bytes) {
  Backend backend;
  Dispatcher dispatcher(backend);
  const std::string longest(MAX_COMMAND_NAME_BYTES, 'p');
  const std::string cut = "Command " + longest + "\u2026 not found";
  // "é" is two bytes: the quote never ends inside a character.
  const std::string accented = std::string(63, 'p') + "\u00e9" + std::string(10, 'x');
  // The accented name has 63 + 2 + 10 = 75 bytes. A cut after 64 would fall between the two bytes
  // of "é", so its quote stops at 63. The 64 MiB name must give the same short message as the one
  // that is a single byte too long.
  const struct {
    std::string name;
    std::string message;
  } cases[] = {
      {longest, "Command " + longest + " not found"},
      {longest + "x", cut},
      {longest + ":operation", cut},  // too long before it is a plugin operation
      {std::string(64u << 20, 'p'), cut},
      {accented, "Command " + std::string(63, 'p') + "\u2026 not found"},
      {"Platform", "Command Platform not found"},
      {"plugin:x", "Command plugin:x not allowed by ACL"},
  };
  for (const auto& c : cases) {
    // The failure note is cut as well, since one of the names is 64 MiB long.
    EXPECT_EQ(call(dispatcher, c.name), rejected(c.message)) << c.name.substr(0, 80);
  }
}

TEST(Recognition, LongTextsAreAnsweredInTheOrderOfTheirCalls) {
  Backend backend;
  Dispatcher dispatcher(backend);
  const std::string link = "tessan5://import/eyJ2Ijo1fQ";  // {"v":5}
  std::string long_text(LONG_TEXT_BYTES, ' ');
  // Overwrites the tail instead of appending, so the text stays exactly LONG_TEXT_BYTES long and
  // the link is found only behind all the blanks.
  long_text.replace(long_text.size() - link.size(), link.size(), link);
  // Long and short texts in turn, from the one thread that delivers calls: each is answered, and
  // in the order asked, the short ones behind a long one included.
  std::mutex mutex;
  std::vector<int> order;
  // Sized beforehand so that each callback writes at its own call's index; order alone records the
  // sequence in which the answers came.
  std::vector<std::string> answers(6);
  std::latch answered(6);
  for (int i = 0; i < 6; ++i) {
    // Calls 0 and 3 carry the long text, 1 and 4 the text "{}", and 2 and 5 the text "no", which
    // holds no profile. Short calls thus stand right behind a long one and could overtake it if
    // order were not kept.
    const bool is_long = i % 3 == 0;
    handle_page_call(dispatcher, "profile_from_text",
                     Json{{"text", is_long ? long_text : std::string(i % 3 == 1 ? "{}" : "no")}},
                     [&, i](Result<Json> outcome) {
                       std::lock_guard lock(mutex);
                       order.push_back(i);
                       answers[i] =
                           outcome ? outcome.value().get<std::string>() : outcome.message();
                       answered.count_down();
                     });
  }
  answered.wait();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(answers, (std::vector<std::string>{R"({"v":5})", "{}", std::string(NO_PROFILE_FOUND),
                                               R"({"v":5})", "{}", std::string(NO_PROFILE_FOUND)}));
}

TEST(WorkerPoolStop, QueuedJobsAreDroppedRunningOnesFinishNewOnesRefused) {
  std::latch running(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> ran{0};
  auto queued = std::make_shared<int>(0);  // held by every queued job: its count shows them gone
  {
    // One worker only, so the job that waits for the release keeps the eight posted after it in
    // the queue.
    WorkerPool pool(1);
    pool.post([&] {
      running.count_down();
      released.wait();
      ++ran;
    });
    running.wait();
    for (int i = 0; i < 8; ++i) pool.post([&ran, queued] { ++ran; });
    // One reference is the local variable and eight are the copies captured by the queued jobs: 1
    // + 8 = 9.
    EXPECT_EQ(queued.use_count(), 9);
    // Must return while the first job is still waiting: the release comes later on this same
    // thread, so a stop that joined the worker would hang here.
    pool.stop();
    EXPECT_EQ(queued.use_count(), 1);  // dropped unrun
    pool.post([&ran, queued] { ++ran; });
    EXPECT_EQ(queued.use_count(), 1);  // refused
    // Lets the running job finish before the pool is destroyed. The count of 1 checked afterwards
    // is that job alone; a dropped or refused job that ran would raise it.
    release.set_value();
  }
  EXPECT_EQ(ran.load(), 1);
}

TEST(WorkerPoolStop, TheDestructorDoesNotWaitOutALongJob) {
  // The job outlives the pool: it owns what it uses.
  auto gate = std::make_shared<std::promise<void>>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::latch running(1);
  {
    // The gate opens only after this block, so a destructor that joined the worker without a limit
    // would never return and the test would hang.
    WorkerPool pool(1);
    // The job holds its own shared future and its own reference to the flag, so both stay valid
    // after the pool has gone.
    pool.post([&running, opened = gate->get_future().share(), done] {
      running.count_down();
      opened.wait();
      *done = true;
    });
    running.wait();
  }
  // The pool is gone while its job still waits.
  EXPECT_FALSE(*done);
  // Lets the job left behind come to its end; it may set the flag after this test has returned,
  // which is why the flag is shared and not a local.
  gate->set_value();
}

}  // namespace
}  // namespace tessan::core
