// The shell with the benchmark page: prints "<call> <monotonic µs> <arguments>" for each page call
// the bridge accepts, so the harness can time the load event and the round trips from outside.
#include <glib.h>

#include <cstdio>

#include "gtk/shell_app.hpp"

int main(int argc, char** argv) {
  return tessan::gtk::run_program(argc, argv, [](std::string_view name, const tessan::Json& args) {
    const gint64 now = g_get_monotonic_time();
    std::printf("%.*s %lld %s\n", static_cast<int>(name.size()), name.data(),
                static_cast<long long>(now), name == "bench_report" ? args.dump().c_str() : "{}");
    std::fflush(stdout);
  });
}
