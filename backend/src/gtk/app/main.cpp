// Entry of the Tessan desktop program.
#include "gtk/app/shell_app.hpp"

int main(int argc, char** argv) {
  tessan::gtk::refuse_unsafe_environment();
  return tessan::gtk::run_program(argc, argv);
}
