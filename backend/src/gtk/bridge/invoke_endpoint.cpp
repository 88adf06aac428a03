// Posted parts in, answer envelopes out. Every WebKit object is touched on the main loop only;
// answers come back to it from whatever thread settles the call.
#include "gtk/bridge/invoke_endpoint.hpp"

#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "gtk/bridge/main_loop.hpp"
#include "gtk/bridge/part_read.hpp"
#include "gtk/origin/scheme_response.hpp"

namespace tessan::gtk {
namespace {

// How often calls in parts are looked at for one whose next part is overdue.
constexpr guint SWEEP_SECONDS = 10;

// Answers are never kept: each is the outcome of one call.
constexpr std::string_view ANSWER_TYPE = "application/json";
constexpr HeaderField NO_STORE = {"Cache-Control", "no-store"};

// Finishes a request with a status and an answer envelope; from any thread. Takes over the
// caller's reference to the request.
void answer(WebKitURISchemeRequest* request, unsigned status, std::string text) {
  run_on_main([request, status, text = std::move(text)]() mutable {
    g_autoptr(WebKitURISchemeRequest) owned_request = request;
    // The bytes take the text over without a copy, and free it with themselves.
    auto owned = std::make_unique<std::string>(std::move(text));
    const std::string& body = *owned;
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
        body.data(), body.size(), [](gpointer data) { delete static_cast<std::string*>(data); },
        owned.release());
    if (status == core::HTTP_METHOD_NOT_ALLOWED) {
      respond(request, status, bytes, ANSWER_TYPE, {NO_STORE, {"Allow", "POST"}});
    } else {
      respond(request, status, bytes, ANSWER_TYPE, {NO_STORE});
    }
  });
}

void refuse(WebKitURISchemeRequest* request, const core::Refusal& refusal) {
  answer(request, refusal.status, core::answer_text(fail(refusal.message)));
}

}  // namespace

InvokeEndpoint::~InvokeEndpoint() {
  if (sweep_ != 0) g_source_remove(sweep_);
  if (watched_ != nullptr) {
    g_signal_handler_disconnect(watched_, load_handler_);
    g_object_remove_weak_pointer(G_OBJECT(watched_), reinterpret_cast<gpointer*>(&watched_));
  }
}

void InvokeEndpoint::take(WebKitURISchemeRequest* request, WebKitWebView* view) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const auto header = [headers](const char* name) -> std::optional<std::string_view> {
    const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    if (value == nullptr) return std::nullopt;
    return value;
  };
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const bool from_view = view != nullptr && webkit_uri_scheme_request_get_web_view(request) == view;
  auto begun = posted_.begin_part(
      {method ? method : "", from_view, header(core::TOKEN_HEADER), header(core::PART_HEADER)},
      token_, core::Clock::now());
  auto* owned = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  if (!begun) {
    refuse(owned, begun.error());
    return;
  }
  const auto part = begun.value();
  watch(view);
  keep_sweeping();
  // A new reference, which the reader takes over.
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) {
    end_part(owned, part, {});
    return;
  }
  read_part_body(stream, part.most_bytes,
                 [this, owned, part](std::variant<std::string, core::Refusal> read) {
                   if (const auto* refusal = std::get_if<core::Refusal>(&read)) {
                     posted_.drop(part.call);
                     refuse(owned, *refusal);
                   } else {
                     end_part(owned, part, std::get<std::string>(read));
                   }
                 });
}

void InvokeEndpoint::end_part(WebKitURISchemeRequest* request, const core::PartTicket& part,
                              std::string_view bytes) {
  auto ended = posted_.end_part(part, bytes, core::Clock::now());
  if (!ended) {
    refuse(request, ended.error());
    return;
  }
  if (const auto* taken = std::get_if<core::PartTaken>(&ended.value())) {
    answer(request, core::HTTP_ACCEPTED, std::to_string(taken->call));
    return;
  }
  calls_.run(std::get<core::PageCall>(std::move(ended).value()),
             [request](const Result<Json>& outcome) {
               answer(request, core::HTTP_OK, core::answer_text(outcome));
             });
}

void InvokeEndpoint::watch(WebKitWebView* view) {
  if (view == nullptr || view == watched_) return;
  if (watched_ != nullptr) {
    g_signal_handler_disconnect(watched_, load_handler_);
    g_object_remove_weak_pointer(G_OBJECT(watched_), reinterpret_cast<gpointer*>(&watched_));
  }
  watched_ = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&watched_));
  // A new page never sends the rest of the old one's calls.
  load_handler_ = g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        if (event == WEBKIT_LOAD_STARTED) static_cast<InvokeEndpoint*>(self)->posted_.drop_all();
      }),
      this);
}

void InvokeEndpoint::keep_sweeping() {
  if (sweep_ != 0) return;
  sweep_ = g_timeout_add_seconds(
      SWEEP_SECONDS,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<InvokeEndpoint*>(data);
        if (self->posted_.drop_waiting(core::Clock::now()) > 0) return G_SOURCE_CONTINUE;
        self->sweep_ = 0;
        return G_SOURCE_REMOVE;
      },
      this);
}

}  // namespace tessan::gtk
