// The program: builds the application around the backend core and runs GTK's main loop.
#pragma once

namespace tessan::gtk {

// Returns the process exit status: 0 once the window is closed, 101 when the application cannot
// be built or set up.
int run_program(int argc, char** argv);

}  // namespace tessan::gtk
