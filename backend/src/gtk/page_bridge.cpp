// The call bridge's WebKit plumbing: script messages and invoke requests in, answer envelopes and
// events out. Every WebKit object is touched on the main loop only; replies come back to it from
// whatever thread settles the call.
#include "gtk/page_bridge.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/bridge_token.hpp"
#include "gtk/bridge_script.hpp"
#include "gtk/config.hpp"
#include "gtk/main_loop.hpp"
#include "gtk/scheme_response.hpp"

namespace tessan::gtk {
namespace {

// A part's body is read this much at a time, one slice per turn of the main loop, below the
// priority of input, drawing and script messages.
constexpr gsize READ_SLICE = gsize{1} << 20;
constexpr int READ_PRIORITY = G_PRIORITY_DEFAULT_IDLE;
// How often calls in parts are looked at for one whose next part is overdue.
constexpr guint SWEEP_SECONDS = 10;

// Answers are never kept: each is the outcome of one call.
constexpr std::string_view ANSWER_TYPE = "application/json";
constexpr HeaderField NO_STORE = {"Cache-Control", "no-store"};

// Runs in the page's world with the token, event name and payload passed as arguments.
constexpr const char* DELIVER_EVENT =
    "const shell = window.TessanShell;"
    "return shell ? shell.deliver(t, n, p) : false;";

// Runs in the message's own context: a string cut to one code unit more than `n`, so that a
// string too long to take is seen as such without its whole text crossing over.
constexpr const char* CUT_STRING = "(s, n) => s.length > n ? s.slice(0, n + 1) : s";

// A string property of a message object, or nothing. Of a string longer than `most_units` UTF-16
// code units only the first `most_units` + 1 are copied, which its reader refuses as too long.
std::optional<std::string> string_property(JSCValue* object, const char* name,
                                           std::size_t most_units) {
  g_autoptr(JSCValue) value = jsc_value_object_get_property(object, name);
  if (value == nullptr || !jsc_value_is_string(value)) return std::nullopt;
  g_autoptr(JSCValue) cut_string =
      jsc_context_evaluate(jsc_value_get_context(object), CUT_STRING, -1);
  g_autoptr(JSCValue) cut =
      jsc_value_function_call(cut_string, JSC_TYPE_VALUE, value, G_TYPE_DOUBLE,
                              static_cast<double>(most_units), G_TYPE_NONE);
  if (cut == nullptr || !jsc_value_is_string(cut)) return std::nullopt;
  g_autofree char* text = jsc_value_to_string(cut);
  return std::string(text);
}

// Answers a script message; from any thread. Takes over the caller's references.
void answer_message(WebKitScriptMessageReply* reply, JSCContext* context, std::string text) {
  run_on_main([reply, context, text = std::move(text)] {
    g_autoptr(JSCValue) value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  });
}

// Finishes a posted call with a status and an answer envelope; from any thread. Takes over the
// caller's reference to the request.
void answer_posted(WebKitURISchemeRequest* request, unsigned status, std::string text) {
  run_on_main([request, status, text = std::move(text)]() mutable {
    auto* owned = new std::string(std::move(text));
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
        owned);
    if (status == core::HTTP_METHOD_NOT_ALLOWED) {
      respond(request, status, bytes, ANSWER_TYPE, {NO_STORE, {"Allow", "POST"}});
    } else {
      respond(request, status, bytes, ANSWER_TYPE, {NO_STORE});
    }
    g_object_unref(request);
  });
}

void refuse_posted(WebKitURISchemeRequest* request, const core::Refusal& refusal) {
  answer_posted(request, refusal.status, core::answer_text(fail(refusal.message)));
}

// A part's body on its way in. The engine's stream is pollable, so GIO reads it on the main loop;
// one slice a turn leaves the loop free meanwhile. The buffer is reserved once, for one byte more
// than the part may have, so that a body longer than that is seen without reading it all.
struct PartRead {
  std::unique_ptr<GInputStream, decltype(&g_object_unref)> stream;
  WebKitURISchemeRequest* request;  // owned until answered or handed on
  core::PartTicket part;
  std::function<void(WebKitURISchemeRequest*, const core::PartTicket&, std::string)> done;
  std::function<void(const core::PartTicket&)> failed;
  std::string bytes = {};
  std::size_t filled = 0;
};

void read_slice(std::unique_ptr<PartRead> read) {
  const gsize slice = std::min<gsize>(READ_SLICE, read->part.most_bytes + 1 - read->filled);
  read->bytes.resize(read->filled + slice);
  GInputStream* stream = read->stream.get();
  char* into = read->bytes.data() + read->filled;
  g_input_stream_read_async(
      stream, into, slice, READ_PRIORITY, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PartRead> read(static_cast<PartRead*>(data));
        // After the loop has ended the bridge its callbacks reach may be gone.
        if (!main_loop_open()) return;
        const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
        if (got < 0) {
          read->failed(read->part);
          refuse_posted(read->request, {core::HTTP_BAD_REQUEST, std::string(core::MALFORMED_CALL)});
          return;
        }
        read->filled += static_cast<std::size_t>(got);
        read->bytes.resize(read->filled);
        if (got == 0 || read->filled > read->part.most_bytes) {
          read->done(read->request, read->part, std::move(read->bytes));
        } else {
          read_slice(std::move(read));
        }
      },
      read.release());
}

// Starts reading a part, or refuses it when its buffer cannot be had.
void start_read(std::unique_ptr<PartRead> read) {
  try {
    read->bytes.reserve(read->part.most_bytes + 1);
  } catch (const std::bad_alloc&) {
    read->failed(read->part);
    refuse_posted(read->request,
                  {core::HTTP_INSUFFICIENT_STORAGE, std::string(core::NOT_ENOUGH_MEMORY)});
    return;
  }
  read_slice(std::move(read));
}

}  // namespace

PageBridge::~PageBridge() {
  if (sweep_ != 0) g_source_remove(sweep_);
  if (watched_ != nullptr) {
    g_signal_handler_disconnect(watched_, load_handler_);
    g_object_remove_weak_pointer(G_OBJECT(watched_), reinterpret_cast<gpointer*>(&watched_));
  }
}

void PageBridge::attach(WebKitUserContentManager* manager) {
  const std::string source = bridge_script(token_);
  // The app's page only: not a not-found answer or a picture of its origin opened as a document.
  const char* const pages[] = {START_URL, nullptr};
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, pages, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, MESSAGE_HANDLER,
                                                                         nullptr);
  const std::string signal = std::string("script-message-with-reply-received::") + MESSAGE_HANDLER;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), this);
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* message,
                                WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<PageBridge*>(self)->take_message(message, reply);
  return TRUE;
}

void PageBridge::take_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  // Copies of the reply share one reference each to the reply and the context, handed over once
  // (a reply dropped at shutdown keeps them: the process is ending).
  core::Reply settle =
      [reply = webkit_script_message_reply_ref(reply),
       context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))](Result<Json> outcome) {
        answer_message(reply, context, core::answer_text(outcome));
      };
  // Nothing but the token is read from a message that does not carry the right one, and no more
  // of the name and the arguments than their readers take.
  try {
    std::optional<std::string> token, command, arguments;
    if (jsc_value_is_object(message)) token = string_property(message, "t", 2 * core::TOKEN_BYTES);
    if (token && core::same_token(*token, token_)) {
      command = string_property(message, "c", core::MAX_COMMAND_NAME_BYTES);
      arguments = string_property(message, "a", core::MAX_ARGUMENTS_BYTES);
    }
    auto call = core::read_message_call({token, command, arguments}, token_);
    if (!call) {
      settle(fail(call.message()));
      return;
    }
    run_call(std::move(call).value(), std::move(settle));
  } catch (const std::bad_alloc&) {
    settle(fail(std::string(core::NOT_ENOUGH_MEMORY)));
  }
}

void PageBridge::take_posted_call(WebKitURISchemeRequest* request, WebKitWebView* view) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const auto header = [headers](const char* name) -> std::optional<std::string_view> {
    const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    if (value == nullptr) return std::nullopt;
    return value;
  };
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const bool from_view = view != nullptr && webkit_uri_scheme_request_get_web_view(request) == view;
  auto begun = calls_.begin_part({method ? method : "", from_view, header(core::TOKEN_HEADER),
                                  header(core::CALL_HEADER), header(core::PART_HEADER)},
                                 token_, core::Clock::now());
  auto* owned = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  if (const auto* refusal = std::get_if<core::Refusal>(&begun)) {
    refuse_posted(owned, *refusal);
    return;
  }
  const auto part = std::get<core::PartTicket>(begun);
  watch(view);
  keep_sweeping();
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) {
    end_part(owned, part, {});
    return;
  }
  auto read = std::make_unique<PartRead>(
      PartRead{{stream, &g_object_unref},
               owned,
               part,
               [this](WebKitURISchemeRequest* request, const core::PartTicket& part,
                      std::string bytes) { end_part(request, part, std::move(bytes)); },
               [this](const core::PartTicket& part) { drop_part(part); }});
  start_read(std::move(read));
}

void PageBridge::end_part(WebKitURISchemeRequest* request, const core::PartTicket& part,
                          std::string bytes) {
  auto ended = calls_.end_part(part, bytes, core::Clock::now());
  if (const auto* refusal = std::get_if<core::Refusal>(&ended)) {
    refuse_posted(request, *refusal);
  } else if (const auto* taken = std::get_if<core::PartTaken>(&ended)) {
    answer_posted(request, core::HTTP_ACCEPTED, std::to_string(taken->call));
  } else {
    auto whole = std::get<core::PostedBody>(std::move(ended));
    run_posted(request, std::move(whole.header), std::move(whole.strings));
  }
}

void PageBridge::watch(WebKitWebView* view) {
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
        if (event == WEBKIT_LOAD_STARTED) static_cast<PageBridge*>(self)->calls_.drop_all();
      }),
      this);
}

void PageBridge::keep_sweeping() {
  if (sweep_ != 0) return;
  sweep_ = g_timeout_add_seconds(
      SWEEP_SECONDS,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<PageBridge*>(data);
        if (self->calls_.drop_waiting(core::Clock::now()) > 0) return G_SOURCE_CONTINUE;
        self->sweep_ = 0;
        return G_SOURCE_REMOVE;
      },
      this);
}

void PageBridge::run_posted(WebKitURISchemeRequest* request, core::CallHeader header,
                            std::vector<std::string> strings) {
  // Checking the long strings of a large call takes a while: a worker does it, and the call then
  // runs on the main loop like any other (a job that reaches the bridge is dropped once the loop
  // has ended).
  run_off_main([this, request, header = std::move(header), strings = std::move(strings)]() mutable {
    auto read = core::read_posted_call(std::move(header), std::move(strings));
    if (const auto* refusal = std::get_if<core::Refusal>(&read)) {
      refuse_posted(request, *refusal);
      return;
    }
    run_on_main([this, request, call = std::get<core::PageCall>(std::move(read))]() mutable {
      run_call(std::move(call), [request](Result<Json> outcome) {
        answer_posted(request, core::HTTP_OK, core::answer_text(outcome));
      });
    });
  });
}

void PageBridge::run_call(core::PageCall call, core::Reply settle) {
  if (observer_) observer_(call.command, call.arguments);
  core::handle_page_call(dispatcher_, call.command, std::move(call.arguments), std::move(settle));
}

void PageBridge::emit(WebKitWebView* view, std::string_view event, const Json& payload) {
  const std::string name(event);
  const std::string payload_text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "t", g_variant_new_string(token_.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "n", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "p", g_variant_new_string(payload_text.c_str()));
  webkit_web_view_call_async_javascript_function(view, DELIVER_EVENT, -1,
                                                 g_variant_builder_end(&arguments), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tessan::gtk
