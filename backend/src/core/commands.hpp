// The command table: the ten commands the page calls, and the routing of every page call.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "core/app_handle.hpp"
#include "core/pending_profile.hpp"
#include "core/runtime.hpp"
#include "service/native_service.hpp"
#include "service/update_offer.hpp"

namespace tessan::core {

// Settles a call: called exactly once, on the delivering thread for synchronous commands and on a
// worker thread for asynchronous ones. The shell carries it to its own main loop.
using Reply = std::function<void(Result<Json>)>;

inline constexpr std::string_view PLATFORM = "other";
inline constexpr std::string_view NO_PROFILE_FOUND = "No Tessan profile was found.";
// The longest command name read: every name in the table is far shorter. A longer one is answered
// as not found without being copied, and messages quote at most this much of a name.
inline constexpr std::size_t MAX_COMMAND_NAME_BYTES = 64;
// The answer to a call that ran out of memory on its way (an allocation failed): the call is
// refused, the program goes on.
inline constexpr std::string_view NOT_ENOUGH_MEMORY =
    "There is not enough memory for this call; close other programs or try something smaller.";
// Texts from this long on are recognised on a worker, in the order of their calls, so that no text
// holds the thread that delivers calls: the worst text of this length (links that each decode to
// a nearly valid profile) takes it some tens of milliseconds (bench/find_profile_bench).
inline constexpr std::size_t LONG_TEXT_BYTES = std::size_t{8} << 20;

// The process-wide pieces that commands reach.
struct Backend {
  Runtime runtime;
  PendingProfileSlot pending_profile;
  service::UpdateAddressSlot update_address;
  std::unique_ptr<service::NativeService> native =
      std::make_unique<service::DesktopNativeService>();
  std::unique_ptr<service::ExternalOpener> opener =
      std::make_unique<service::DesktopExternalOpener>();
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

// `name` as messages quote it: whole up to MAX_COMMAND_NAME_BYTES, else its first bytes up to
// there (never ending inside a character) and "…".
std::string quoted_name(std::string_view name);

// The not-found message for `name`, quoted.
std::string not_found_message(std::string_view name);

// Every page call: a name longer than MAX_COMMAND_NAME_BYTES is not found, unread; a plugin
// operation ("plugin:operation") is refused, since the page holds no shell permissions; a command
// goes to the dispatcher; anything else is not found. A failed allocation on the way answers
// NOT_ENOUGH_MEMORY. The arguments are taken by value so that large strings move through to the
// command.
void handle_page_call(Dispatcher& dispatcher, std::string_view name, Json args, Reply reply);

// The text of a rejection for a task that failed instead of answering.
std::string failed_task_message(std::string_view what);

}  // namespace tessan::core
