// The signals that ask a program to end (SIGTERM at logout or from kill, SIGINT from a terminal,
// SIGHUP when the terminal goes) close the window as the user would, so the program ends with
// status 0 and the engine closes its storage cleanly, instead of dying on the default action.
#pragma once

#include <array>
#include <functional>

namespace tessan::gtk {

// While it lives, each of those signals calls `close` on the main loop; a signal that comes
// again while the first has not ended the program calls `force` instead.
class CloseSignals {
 public:
  CloseSignals(std::function<void()> close, std::function<void()> force);
  ~CloseSignals();
  CloseSignals(const CloseSignals&) = delete;
  CloseSignals& operator=(const CloseSignals&) = delete;

 private:
  struct Watch {
    CloseSignals* owner;
    int signal;
    unsigned source;
  };
  static int on_signal(void* data);

  std::function<void()> close_;
  std::function<void()> force_;
  bool closing_ = false;
  std::array<Watch, 3> watches_;
};

}  // namespace tessan::gtk
