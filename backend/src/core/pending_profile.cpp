// The pending-profile slot.
#include "core/pending_profile.hpp"

#include <utility>

namespace tessan::core {

void PendingProfileSlot::put(std::string profile) {
  std::optional<std::string> previous{std::move(profile)};
  {
    std::lock_guard lock(mutex_);
    profile_.swap(previous);
  }
  // `previous` (the discarded profile) is freed outside the lock.
}

std::optional<std::string> PendingProfileSlot::take() {
  std::optional<std::string> out;
  {
    std::lock_guard lock(mutex_);
    out.swap(profile_);
  }
  return out;
}

}  // namespace tessan::core
