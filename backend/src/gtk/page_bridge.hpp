// The call bridge between the page and the backend: the script injected into the page, the
// message handler that takes its calls to the dispatcher, and events sent back to the page.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>
#include <string_view>

#include "shell/app_handle.hpp"
#include "shell/commands.hpp"

namespace tessan::gtk {

// Name of the script message handler the injected script posts to.
inline constexpr const char* MESSAGE_HANDLER = "tessan";
// Answer to a message that does not carry this process's token (a foreign frame or script).
inline constexpr std::string_view FOREIGN_CALL_REFUSED = "Call refused: not from the app's page.";

// String arguments from this length on travel beside the JSON text rather than inside it.
inline constexpr std::size_t LONG_STRING_LENGTH = 65536;

// A random value known only to this process and to the script it injects.
std::string make_bridge_token();

// The injected script for a given token: defines the frozen global `TessanShell`.
std::string bridge_script(std::string_view token);

// Sees every accepted page call before it is dispatched (benchmarks time the page with it).
using PageCallObserver = std::function<void(std::string_view name, const shell::Json& args)>;

class PageBridge {
 public:
  PageBridge(shell::Dispatcher& dispatcher, std::string token, PageCallObserver observer = {})
      : dispatcher_(dispatcher), token_(std::move(token)), observer_(std::move(observer)) {}
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Installs the script and the message handler on a view's content manager.
  void attach(WebKitUserContentManager* manager);

  // Delivers an event to the page's listeners; call on the main thread.
  void emit(WebKitWebView* view, std::string_view event, const shell::Json& payload);

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  void take_call(JSCValue* message, WebKitScriptMessageReply* reply);

  shell::Dispatcher& dispatcher_;
  const std::string token_;
  const PageCallObserver observer_;
};

}  // namespace tessan::gtk
