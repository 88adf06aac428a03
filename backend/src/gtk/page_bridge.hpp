// The call bridge between the page and the backend: the script injected into the page, the
// message handler that takes its calls to the dispatcher, and events sent back to the page.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"
#include "core/commands.hpp"

namespace tessan::gtk {

// Name of the script message handler the injected script posts to.
inline constexpr const char* MESSAGE_HANDLER = "tessan";
// Answer to a message that does not carry this process's token (a foreign frame or script).
inline constexpr std::string_view FOREIGN_CALL_REFUSED = "Call refused: not from the app's page.";

// String arguments from this length on travel beside the JSON text rather than inside it, and
// the call goes as a POST to the invoke endpoint instead of a script message.
inline constexpr std::size_t LONG_STRING_LENGTH = 65536;
// Request header of a posted call that carries the process token.
inline constexpr const char* TOKEN_HEADER = "X-Tessan-Token";
// Request header of a posted call that describes it: command name, arguments, long strings.
inline constexpr const char* CALL_HEADER = "X-Tessan-Call";

// A random value known only to this process and to the script it injects.
std::string make_bridge_token();

// The injected script for a given token: defines the frozen global `TessanShell`.
std::string bridge_script(std::string_view token);

// Sees every accepted page call before it is dispatched (benchmarks time the page with it).
using PageCallObserver = std::function<void(std::string_view name, const Json& args)>;

class PageBridge {
 public:
  PageBridge(core::Dispatcher& dispatcher, std::string token, PageCallObserver observer = {})
      : dispatcher_(dispatcher), token_(std::move(token)), observer_(std::move(observer)) {}
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Installs the script and the message handler on a view's content manager.
  void attach(WebKitUserContentManager* manager);

  // Takes a request to the invoke endpoint from `view`'s page: runs the call it carries when it
  // is a well-formed POST with this process's token, and answers the outcome as its response.
  void take_posted_call(WebKitURISchemeRequest* request, WebKitWebView* view);

  // Delivers an event to the page's listeners; call on the main thread.
  void emit(WebKitWebView* view, std::string_view event, const Json& payload);

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  void take_call(JSCValue* message, WebKitScriptMessageReply* reply);
  void run_call(std::string_view name, Json args, core::Reply settle);

  core::Dispatcher& dispatcher_;
  const std::string token_;
  const PageCallObserver observer_;
};

}  // namespace tessan::gtk
