// The page's side of the call bridge that runs in the page itself: the bridge script injected into
// the app's page, its script messages (small calls) taken to the dispatcher, and events sent back
// to the page's listeners. Reading a message is the core's (core/page_call).
#pragma once

#include <webkit/webkit.h>

#include <string>
#include <string_view>

#include "base/json.hpp"
#include "gtk/bridge/call_runner.hpp"

namespace tessan::gtk {

class ScriptChannel {
 public:
  ScriptChannel(const CallRunner& calls, std::string token)
      : calls_(calls), token_(std::move(token)) {}
  ScriptChannel(const ScriptChannel&) = delete;
  ScriptChannel& operator=(const ScriptChannel&) = delete;

  // Installs the script, for the app's own page only, and the message handler.
  void attach(WebKitUserContentManager* manager);

  // Delivers an event to the page's listeners; call on the main thread.
  void emit(WebKitWebView* view, std::string_view event, const Json& payload);

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  void take_message(JSCValue* message, WebKitScriptMessageReply* reply);

  const CallRunner& calls_;
  const std::string token_;
};

}  // namespace tessan::gtk
