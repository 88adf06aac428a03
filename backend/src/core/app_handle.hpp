// What the backend asks of the running application: its windows and its event channel. The GTK
// program implements it; the headless runner and the tests have their own.
#pragma once

#include <string_view>

#include "base/json.hpp"

namespace tessan::core {

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

class Window {
 public:
  virtual ~Window() = default;
  // Each returns false when the window could not do it.
  virtual bool show() = 0;
  virtual bool unminimize() = 0;
  virtual bool focus() = 0;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // The window with this label, or null.
  virtual Window* find_window(std::string_view label) = 0;
  // Sends an event to every listener of the application; false when it could not be sent.
  virtual bool emit(std::string_view event, const Json& payload) = 0;
};

}  // namespace tessan::core
