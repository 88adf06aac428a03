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

}  // namespace tessan::gtk
