// Entry of the program built for the end-to-end tests: the shipped program, whose view a
// WebDriver may drive when TESSAN_AUTOMATION=1. Never installed or packaged.
#include "gtk/automation.hpp"
#include "gtk/shell_app.hpp"

int main(int argc, char** argv) {
  return tessan::gtk::run_program(argc, argv, {}, tessan::gtk::allow_automation);
}
