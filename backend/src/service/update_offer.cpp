// The update offer of a build without an update source.
#include "service/update_offer.hpp"

namespace tessan::service {

// Update commands: address_to_open checks the target name before it looks at the slot, so a wrong
// target gets the same refusal whether or not an update is offered; the desktop opener then
// refuses whatever address it is given.
std::optional<std::string> UpdateAddressSlot::copy() const {
  std::lock_guard lock(mutex_);
  return address_;
}

void UpdateAddressSlot::offer(std::string address) {
  std::lock_guard lock(mutex_);
  address_ = std::move(address);
}

Result<Json> DesktopExternalOpener::open(const std::string&) {
  return fail(std::string(NOT_AVAILABLE_HERE));
}

Json check_update() { return Json{{"configured", false}}; }

Result<std::string> address_to_open(const UpdateAddressSlot& slot, std::string_view what) {
  if (what != UPDATE_TARGET) return fail(std::string(UNKNOWN_ADDRESS));
  auto address = slot.copy();
  if (!address) return fail(std::string(NO_UPDATE_OFFERED));
  return std::move(*address);
}

}  // namespace tessan::service
