// The program: builds the application around the backend core and runs GTK's main loop.
#pragma once

#include "gtk/shell_observer.hpp"
#include "gtk/web_view.hpp"

namespace tessan::gtk {

// Returns the process exit status: 0 once the window is closed, 101 when the application cannot
// be built or set up. The observer is for benchmarks and the automation hook for the end-to-end
// tests' build; the shipped program passes neither.
int run_program(int argc, char** argv, ShellObserver observer = {},
                AutomationHook automation = nullptr);

// WebKit's remote inspector variables: either opens a listener on the local network through which
// anything that reaches it (a web page that knows the port included) drives the page and its
// bridge, whatever the view's settings.
inline constexpr const char* INSPECTOR_VARIABLES[] = {"WEBKIT_INSPECTOR_HTTP_SERVER",
                                                      "WEBKIT_INSPECTOR_SERVER"};

// Removes INSPECTOR_VARIABLES from the environment. The shipped program calls it first thing,
// before any thread or web context exists; the test builds keep them (their WebDriver works through
// one).
void refuse_remote_inspector();

}  // namespace tessan::gtk
