// The crash-loop guard's count of recent abnormal ends.
#include "gtk/view/crash_guard.hpp"

namespace tessan::gtk {

CrashAnswer CrashGuard::record(Clock::time_point now) {
  while (!ends_.empty() && now - ends_.front() >= CRASH_PERIOD) ends_.pop_front();
  ends_.push_back(now);
  if (ends_.size() < static_cast<std::size_t>(CRASH_LIMIT)) return CrashAnswer::reload;
  ends_.clear();
  return CrashAnswer::stop;
}

}  // namespace tessan::gtk
