// The pending-profile slot: the profile of an opened import link, kept until the page takes it.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace tessan::core {

class PendingProfileSlot {
 public:
  // Replaces whatever the slot held.
  void put(std::string profile);
  // Moves the content out, leaving the slot empty.
  std::optional<std::string> take();

 private:
  // Held only while the content is swapped.
  std::mutex mutex_;
  std::optional<std::string> profile_;
};

}  // namespace tessan::core
