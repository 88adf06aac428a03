// Runs a page call, whichever way it came from the page: the observer sees it, then the dispatcher
// takes it.
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "core/commands.hpp"
#include "core/page_call.hpp"

namespace tessan::gtk {

// Sees every accepted page call before it is dispatched (benchmarks time the page with it).
using PageCallObserver = std::function<void(std::string_view name, const Json& args)>;

class CallRunner {
 public:
  CallRunner(core::Dispatcher& dispatcher, PageCallObserver observer)
      : dispatcher_(dispatcher), observer_(std::move(observer)) {}

  void run(core::PageCall call, core::Reply settle) const {
    if (observer_) observer_(call.command, call.arguments);
    core::handle_page_call(dispatcher_, call.command, std::move(call.arguments), std::move(settle));
  }

 private:
  core::Dispatcher& dispatcher_;
  const PageCallObserver observer_;
};

}  // namespace tessan::gtk
