// Whether the page is loaded again after its web process ended abnormally: yes, unless it has
// ended so often lately that loading it again would only go round a crash loop. Pure: the times
// come in, the answer goes out; the window acts on it.
#pragma once

#include <chrono>
#include <deque>

namespace tessan::gtk {

// The third abnormal end within a minute stops the reloads.
inline constexpr int CRASH_LIMIT = 3;
inline constexpr std::chrono::seconds CRASH_PERIOD{60};

enum class CrashAnswer { reload, stop };

class CrashGuard {
 public:
  using Clock = std::chrono::steady_clock;

  // Records an abnormal end at `now` (never earlier than the last one recorded) and answers
  // whether to load the page again or stop and leave it to the user. A stop starts the count
  // afresh: the page the user then asks for gets the same allowance as at start.
  CrashAnswer record(Clock::time_point now);

 private:
  // The ends within the last period, oldest first; never more than the limit.
  std::deque<Clock::time_point> ends_;
};

}  // namespace tessan::gtk
