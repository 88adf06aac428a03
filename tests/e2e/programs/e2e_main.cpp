// Entry of the program built for the end-to-end tests: the shipped program, whose view a
// WebDriver may drive when TESSAN_AUTOMATION=1. Never installed or packaged. With
// TESSAN_MENU_LOG naming a file, it also appends a line per context menu offered: the nicks of its
// stock actions, separated by spaces ("separator" for a separator), empty when none is shown. With
// TESSAN_E2E_TRACE=1 it traces its start-up milestones and the names of its page calls to standard
// error, so that a test running it without a driver (as a user would, with storage kept on disk)
// can follow its page.
#include <glib.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "automation.hpp"
#include "gtk/app/shell_app.hpp"

namespace {

constexpr const char* MENU_LOG_VARIABLE = "TESSAN_MENU_LOG";
constexpr const char* TRACE_VARIABLE = "TESSAN_E2E_TRACE";

tessan::gtk::MenuObserver menu_log() {
  const char* path = g_getenv(MENU_LOG_VARIABLE);
  if (path == nullptr) return {};
  return [path = std::string(path)](std::span<const WebKitContextMenuAction> offered) {
    g_autoptr(GEnumClass) actions =
        static_cast<GEnumClass*>(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
    std::string line;
    for (const WebKitContextMenuAction action : offered) {
      const GEnumValue* value = g_enum_get_value(actions, action);
      if (!line.empty()) line += ' ';
      line += action == tessan::gtk::MENU_SEPARATOR ? "separator"
              : value != nullptr                    ? value->value_nick
                                                    : std::to_string(action);
    }
    if (FILE* log = std::fopen(path.c_str(), "a")) {
      std::fprintf(log, "%s\n", line.c_str());
      std::fclose(log);
    }
  };
}

void trace(std::string_view kind, std::string_view what) {
  std::fprintf(stderr, "%.*s %.*s\n", static_cast<int>(kind.size()), kind.data(),
               static_cast<int>(what.size()), what.data());
}

}  // namespace

int main(int argc, char** argv) {
  tessan::gtk::ShellObserver observer;
  observer.menu = menu_log();
  if (const char* value = g_getenv(TRACE_VARIABLE); value && std::string_view(value) == "1") {
    observer.milestone = [](std::string_view milestone) { trace("milestone", milestone); };
    observer.page_call = [](std::string_view name, const tessan::Json&) { trace("call", name); };
  }
  return tessan::gtk::run_program(argc, argv, std::move(observer), tessan::gtk::allow_automation);
}
