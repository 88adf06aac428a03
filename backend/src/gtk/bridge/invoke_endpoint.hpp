// The invoke endpoint, tessan://localhost/.tessan/invoke: calls with long strings, posted by the
// bridge script in parts, taken part by part to the dispatcher; the form of the parts and their
// checks are the core's (core/page_call).
#pragma once

#include <webkit/webkit.h>

#include <string>

#include "core/page_call.hpp"
#include "gtk/bridge/call_runner.hpp"

namespace tessan::gtk {

class InvokeEndpoint {
 public:
  InvokeEndpoint(const CallRunner& calls, std::string token)
      : calls_(calls), token_(std::move(token)) {}
  InvokeEndpoint(const InvokeEndpoint&) = delete;
  InvokeEndpoint& operator=(const InvokeEndpoint&) = delete;
  ~InvokeEndpoint();

  // Takes a request from `view`'s page: one part of a posted call, taken when it is a well-formed
  // POST with this process's token and the next part of its call. The last part runs the call and
  // answers its outcome. Calls whose parts stop coming, or whose page is reloaded, are dropped.
  void take(WebKitURISchemeRequest* request, WebKitWebView* view);

 private:
  void end_part(WebKitURISchemeRequest* request, const core::PartTicket& part,
                std::string_view bytes);
  void watch(WebKitWebView* view);
  void keep_sweeping();

  const CallRunner& calls_;
  const std::string token_;
  core::PostedCalls posted_;
  WebKitWebView* watched_ = nullptr;  // the view whose new pages drop the calls in parts
  gulong load_handler_ = 0;
  guint sweep_ = 0;  // drops calls whose parts stopped coming, while there are any
};

}  // namespace tessan::gtk
