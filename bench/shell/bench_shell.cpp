// The shell for the benchmark harness: prints "<call> <monotonic µs> <arguments>" for each page
// call the bridge accepts and "milestone <monotonic µs> <milestone>" for each start-up milestone,
// so the harness can time the start-up, the load event and the round trips from outside. Built
// twice: with the benchmark page, and with the app's own page.
#include <glib.h>

#include <cstdio>
#include <string_view>

#include "gtk/app/shell_app.hpp"

namespace {

void print_milestone(std::string_view milestone) {
  std::printf("milestone %lld %.*s\n", static_cast<long long>(g_get_monotonic_time()),
              static_cast<int>(milestone.size()), milestone.data());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  print_milestone("main");
  return tessan::gtk::run_program(argc, argv,
                                  {.page_call =
                                       [](std::string_view name, const tessan::Json& args) {
                                         const gint64 now = g_get_monotonic_time();
                                         std::printf(
                                             "%.*s %lld %s\n", static_cast<int>(name.size()),
                                             name.data(), static_cast<long long>(now),
                                             name == "bench_report" ? args.dump().c_str() : "{}");
                                         std::fflush(stdout);
                                       },
                                   .milestone = print_milestone});
}
