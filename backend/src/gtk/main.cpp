// Entry of the Tessan desktop program.
#include "gtk/shell_app.hpp"

int main(int argc, char** argv) {
  tessan::gtk::refuse_remote_inspector();
  return tessan::gtk::run_program(argc, argv);
}
