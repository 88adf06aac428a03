// Entry of the program built for the end-to-end tests: the shipped program, whose view a
// WebDriver may drive when TESSAN_AUTOMATION=1. Never installed or packaged. With
// TESSAN_MENU_LOG naming a file, it also appends a line per context menu offered: the nicks of its
// stock actions, separated by spaces ("separator" for a separator), empty when none is shown.
#include <glib.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <span>
#include <string>
#include <utility>

#include "gtk/automation.hpp"
#include "gtk/shell_app.hpp"

namespace {

constexpr const char* MENU_LOG_VARIABLE = "TESSAN_MENU_LOG";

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

}  // namespace

int main(int argc, char** argv) {
  tessan::gtk::ShellObserver observer;
  observer.menu = menu_log();
  return tessan::gtk::run_program(argc, argv, std::move(observer), tessan::gtk::allow_automation);
}
