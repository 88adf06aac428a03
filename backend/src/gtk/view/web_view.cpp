// Setting up the view, and its navigation policy: the page may go nowhere but the app's own origin,
// and every new window it asks for is refused.
#define G_LOG_DOMAIN "Tessan"

#include "gtk/view/web_view.hpp"

#include <string>
#include <string_view>

#include "gtk/app/config.hpp"
#include "gtk/app/render_defaults.hpp"
#include "gtk/view/storage_check.hpp"
#include "gtk/window/file_chooser.hpp"

namespace tessan::gtk {
namespace {

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer observer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // A view starts out blank; once the page is shown, a blank page is somewhere else too.
      const bool blank_before_start = target != nullptr &&
                                      std::string_view(target) == "about:blank" &&
                                      !is_app_address(webkit_web_view_get_uri(view));
      if (is_app_address(target) || blank_before_start) return FALSE;
      webkit_policy_decision_ignore(decision);
      if (const auto& refused = *static_cast<const MilestoneObserver*>(observer); refused)
        refused(std::string("refused ") + (target != nullptr ? target : ""));
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The page's local storage lives under the per-user folders named after the application id, which
// only the user may enter; they are made so before the engine writes there. Where they cannot be,
// or cannot be written, the session keeps nothing on disk. Either way, and when the engine is about
// to drop a damaged database, the log says why the page's settings are back at their defaults.
WebKitNetworkSession* make_network_session() {
  g_autofree char* data_dir = g_build_filename(g_get_user_data_dir(), APP_ID, nullptr);
  g_autofree char* cache_dir = g_build_filename(g_get_user_cache_dir(), APP_ID, nullptr);
  for (const char* folder : {data_dir, cache_dir}) {
    if (auto ready = ready_storage_folder(folder); !ready) {
      g_warning(
          "the page's storage cannot be kept: %s; nothing is kept on disk in this run, and "
          "the page's settings, such as its language, are at their defaults",
          ready.message().c_str());
      return webkit_network_session_new_ephemeral();
    }
  }
  for (const DamagedDatabase& damaged : find_damaged_local_storage(data_dir)) {
    g_warning(
        "the page's local storage %s is damaged (%s); the engine starts it afresh, and the "
        "page's settings, such as its language, are back at their defaults",
        damaged.path.c_str(), damaged.reason.c_str());
  }
  return webkit_network_session_new(data_dir, cache_dir);
}

}  // namespace

WebKitWebView* make_web_view(AssetScheme& origin, ScriptChannel& channel,
                             const CurrentView& current, AutomationHook automation,
                             const MilestoneObserver& milestone) {
  // Lives as long as the program, like the engine's default context it stands in for.
  static WebKitWebContext* const context = make_web_context();
  origin.register_on(context);
  const bool automated = automation != nullptr && automation(context, current);

  set_network_defaults();
  g_autoptr(WebKitNetworkSession) session = make_network_session();
  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  channel.attach(content);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "network-session", session,
      "user-content-manager", content, "is-controlled-by-automation", automated, nullptr));
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy),
                   const_cast<MilestoneObserver*>(&milestone));
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  take_file_choosers(view);
  return view;
}

}  // namespace tessan::gtk
