// The program: builds the application around the backend core and runs GTK's main loop.
#pragma once

#include "gtk/app/shell_observer.hpp"
#include "gtk/view/web_view.hpp"

namespace tessan::gtk {

// Returns the process exit status: 0 once the window is closed, 101 when the application cannot
// be built or set up. The observer is for benchmarks and the automation hook for the end-to-end
// tests' build; the shipped program passes neither.
int run_program(int argc, char** argv, ShellObserver observer = {},
                AutomationHook automation = nullptr);

// Variables of WebKit's that would open the program to others: either inspector variable opens a
// listener on the local network through which anything that reaches it (a web page that knows the
// port included) drives the page and its bridge, whatever the view's settings; the sandbox
// variable runs the web process, which parses whatever the page loads, outside its bubblewrap
// sandbox.
inline constexpr const char* UNSAFE_VARIABLES[] = {"WEBKIT_INSPECTOR_HTTP_SERVER",
                                                   "WEBKIT_INSPECTOR_SERVER",
                                                   "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"};

// Removes UNSAFE_VARIABLES from the environment. The shipped program calls it first thing, before
// any thread or web context exists; the test builds keep them (their WebDriver works through the
// inspector).
void refuse_unsafe_environment();

}  // namespace tessan::gtk
