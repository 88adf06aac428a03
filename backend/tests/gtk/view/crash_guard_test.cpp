// The crash-loop guard: which abnormal ends of the web process count towards a stop, and that the
// page the user asks for after a stop starts with a fresh allowance.
#include "gtk/view/crash_guard.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tessan::gtk {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using Time = CrashGuard::Clock::time_point;

constexpr auto R = CrashAnswer::reload;
constexpr auto S = CrashAnswer::stop;

// An arbitrary start, so that no case depends on the clock's zero.
const Time T0 = Time{} + std::chrono::hours(1000);

std::vector<CrashAnswer> answers(const std::vector<milliseconds>& ends) {
  CrashGuard guard;
  std::vector<CrashAnswer> result;
  for (milliseconds end : ends) result.push_back(guard.record(T0 + end));
  return result;
}

TEST(CrashGuard, StopsAtTheThirdEndWithinAMinute) {
  struct Case {
    const char* what;
    std::vector<milliseconds> ends;
    std::vector<CrashAnswer> expected;
  };
  const Case cases[] = {
      {"one end", {0s}, {R}},
      {"two at once", {0s, 0s}, {R, R}},
      {"three at once", {0s, 0s, 0s}, {R, R, S}},
      {"three within the minute", {0s, 30s, 59999ms}, {R, R, S}},
      // A full minute after the first, only two are within the period.
      {"the third a minute after the first", {0s, 30s, 60s}, {R, R, R}},
      {"one a minute, for long", {0s, 60s, 120s, 180s, 240s}, {R, R, R, R, R}},
      {"two, a pause, then two", {0s, 1s, 100s, 101s}, {R, R, R, R}},
      {"a slow one, then three quick", {0s, 90s, 91s, 92s}, {R, R, R, S}},
      // The first end has left the period by the third, the second has not by the fourth.
      {"a sliding minute", {0s, 50s, 70s, 105s}, {R, R, R, S}},
      // After a stop the user's reload starts afresh: two more reloads before the next stop.
      {"a loop after a stop", {0s, 1s, 2s, 3s, 4s, 5s}, {R, R, S, R, R, S}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(answers(c.ends), c.expected);
  }
}

}  // namespace
}  // namespace tessan::gtk
