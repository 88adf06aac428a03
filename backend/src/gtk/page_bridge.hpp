// The call bridge between the page and the backend, on WebKit's side: the script it injects into
// the app's page, the script message handler and the invoke endpoint that take its calls to the
// dispatcher, and events sent back to the page. Reading the calls is the core's (core/page_call).
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>
#include <string_view>

#include "core/commands.hpp"
#include "core/page_call.hpp"

namespace tessan::gtk {

// Sees every accepted page call before it is dispatched (benchmarks time the page with it).
using PageCallObserver = std::function<void(std::string_view name, const Json& args)>;

class PageBridge {
 public:
  PageBridge(core::Dispatcher& dispatcher, std::string token, PageCallObserver observer = {})
      : dispatcher_(dispatcher), token_(std::move(token)), observer_(std::move(observer)) {}
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Installs the script, for the app's own page only, and the message handler.
  void attach(WebKitUserContentManager* manager);

  // Takes a request to the invoke endpoint from `view`'s page: runs the call it carries when it
  // is a well-formed POST with this process's token, and answers the outcome as its response.
  // The body is read a slice at a time and the call read from it on a worker, so that a large
  // call never holds the main loop.
  void take_posted_call(WebKitURISchemeRequest* request, WebKitWebView* view);

  // Delivers an event to the page's listeners; call on the main thread.
  void emit(WebKitWebView* view, std::string_view event, const Json& payload);

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  void take_message(JSCValue* message, WebKitScriptMessageReply* reply);
  void run_posted(WebKitURISchemeRequest* request, core::CallHeader header, std::string body);
  void run_call(core::PageCall call, core::Reply settle);

  core::Dispatcher& dispatcher_;
  const std::string token_;
  const PageCallObserver observer_;
};

}  // namespace tessan::gtk
