// A driver's session gets the program's own view, and sees the program under its own name and
// version.
#include "automation.hpp"

#include <cstdio>
#include <string>
#include <string_view>

#include "base/build_info.hpp"
#include "gtk/app/config.hpp"

namespace tessan::gtk {
namespace {

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer current) {
  g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
  webkit_application_info_set_name(info, PRODUCT_NAME.data());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(std::string(build::VERSION).c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer view) -> WebKitWebView* {
                     return (*static_cast<CurrentView*>(view))();
                   }),
                   current);
}

}  // namespace

bool allow_automation(WebKitWebContext* context, CurrentView current) {
  const char* value = g_getenv(AUTOMATION_VARIABLE);
  if (value == nullptr || std::string_view(value) != "1") return false;
  webkit_web_context_set_automation_allowed(context, TRUE);
  // The context lives as long as the program; the view source with it.
  g_signal_connect_data(
      context, "automation-started", G_CALLBACK(on_automation_started),
      new CurrentView(std::move(current)),
      [](gpointer view, GClosure*) { delete static_cast<CurrentView*>(view); }, GConnectFlags{});
  return true;
}

}  // namespace tessan::gtk
