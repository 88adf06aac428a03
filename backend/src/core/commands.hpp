// The command table: the ten commands the page calls, and the routing of every page call.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "base/result.hpp"
#include "bridge/native_bridge.hpp"
#include "bridge/update_offer.hpp"
#include "core/app_handle.hpp"
#include "core/pending_profile.hpp"
#include "core/runtime.hpp"

namespace tessan::core {

// Settles a call: called exactly once, on the delivering thread for synchronous commands and on a
// worker thread for asynchronous ones. The shell carries it to its own main loop.
using Reply = std::function<void(Result<Json>)>;

inline constexpr std::string_view PLATFORM = "other";
inline constexpr std::string_view NO_PROFILE_FOUND = "No Tessan profile was found.";

// The process-wide pieces that commands reach.
struct Backend {
  Runtime runtime;
  PendingProfileSlot pending_profile;
  bridge::UpdateAddressSlot update_address;
  std::unique_ptr<bridge::NativeService> native = std::make_unique<bridge::DesktopNativeService>();
  std::unique_ptr<bridge::ExternalOpener> opener =
      std::make_unique<bridge::DesktopExternalOpener>();
};

class Dispatcher {
 public:
  explicit Dispatcher(Backend& backend) : backend_(backend) {}

  // False when `name` is not one of the ten commands (matched byte for byte). Otherwise the call
  // is answered through `reply`: before returning for synchronous commands, later for the others.
  bool dispatch(std::string_view name, Json args, Reply reply);

 private:
  Backend& backend_;
};

// Every page call: a plugin operation ("plugin:operation") is refused, since the page holds no
// shell permissions; a command goes to the dispatcher; anything else is not found.
// The arguments are taken by value so that large strings move through to the command.
void handle_page_call(Dispatcher& dispatcher, std::string_view name, Json args, Reply reply);

// The text of a rejection for a task that failed instead of answering.
std::string failed_task_message(std::string_view what);

}  // namespace tessan::core
