// WebDriver control of the program's view, for the end-to-end tests.
#pragma once

#include <webkit/webkit.h>

#include "gtk/origin/asset_scheme.hpp"

namespace tessan::gtk {

// Set to 1 only by the test harness: lets WebKitWebDriver drive the window.
inline constexpr const char* AUTOMATION_VARIABLE = "TESSAN_AUTOMATION";

// When the variable asks for it, lets a driver start sessions on the context, each driving the
// view `current` answers; answers whether the view is to be made under automation.
bool allow_automation(WebKitWebContext* context, CurrentView current);

}  // namespace tessan::gtk
