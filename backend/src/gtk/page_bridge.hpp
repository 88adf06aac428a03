// The call bridge between the page and the backend, on WebKit's side: the script it injects into
// the app's page, the script message handler and the invoke endpoint that take its calls to the
// dispatcher, and events sent back to the page. Reading the calls is the core's (core/page_call).
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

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
  ~PageBridge();

  // Installs the script, for the app's own page only, and the message handler.
  void attach(WebKitUserContentManager* manager);

  // Takes a request to the invoke endpoint from `view`'s page: one part of a posted call, taken
  // when it is a well-formed POST with this process's token and the next part of its call. The
  // last part runs the call and answers its outcome. A part is read a slice at a time and the
  // call read from the whole body on a worker, so that a large call never holds the main loop.
  // Calls whose parts stop coming, or whose page is reloaded, are dropped.
  void take_posted_call(WebKitURISchemeRequest* request, WebKitWebView* view);

  // Delivers an event to the page's listeners; call on the main thread.
  void emit(WebKitWebView* view, std::string_view event, const Json& payload);

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  void take_message(JSCValue* message, WebKitScriptMessageReply* reply);
  void end_part(WebKitURISchemeRequest* request, const core::PartTicket& part, std::string bytes);
  void drop_part(const core::PartTicket& part) { calls_.drop(part.call); }
  void watch(WebKitWebView* view);
  void keep_sweeping();
  void run_posted(WebKitURISchemeRequest* request, core::CallHeader header,
                  std::vector<std::string> strings);
  void run_call(core::PageCall call, core::Reply settle);

  core::Dispatcher& dispatcher_;
  const std::string token_;
  const PageCallObserver observer_;
  core::PostedCalls calls_;
  WebKitWebView* watched_ = nullptr;  // the view whose new pages drop the calls in parts
  gulong load_handler_ = 0;
  guint sweep_ = 0;  // drops calls whose parts stopped coming, while there are any
};

}  // namespace tessan::gtk
