// The call bridge. A call is a script message carrying the process token, the command name and
// the arguments as JSON text; the answer goes back as JSON text, or as the failure message. A
// call with long strings is instead a POST to the invoke endpoint, the token in a header, and the
// answer is the response body.
#include "gtk/page_bridge.hpp"

#include <sys/random.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/json_input.hpp"
#include "gtk/config.hpp"

namespace tessan::gtk {
namespace {

// Runs in the page's own world at document start, top frame only, before any page script. The
// page's scripts share this world, so the handler is taken before they can replace it, and the
// token stays in this closure. WebKit rejects with an Error; the page expects the plain message.
constexpr std::string_view SCRIPT = R"JS((() => {
  'use strict';
  const token = '@TOKEN@';
  const channel = window.webkit.messageHandlers.@HANDLER@;
  const post = channel.postMessage.bind(channel);
  // The token passes through fetch: take it, and what reads its answer, before any page script
  // can replace them. The request's options have no prototype, so no getter a page script puts
  // on Object.prototype is asked for a member and sees them.
  const send = window.fetch.bind(window);
  const textOf = Response.prototype.text;
  const { apply } = Reflect;
  const { hasOwn, keys } = Object;
  const wellFormed = String.prototype.toWellFormed;
  const encodeURI = encodeURIComponent;
  const { parse, stringify } = JSON;
  const listeners = new Map();
  let nextListener = 1;
  const messageOf = (error) => (error instanceof Error ? error.message : error);
  // Long strings of an argument object travel as strings of their own beside the JSON text, so
  // that the backend need not scan them as JSON.
  const split = (args) => {
    const long = {};
    if (args === null || typeof args !== 'object' || Array.isArray(args) || 'toJSON' in args) {
      return [stringify(args), long, 0];
    }
    let rest = args;
    let count = 0;
    for (const key of keys(args)) {
      const value = args[key];
      if (typeof value === 'string' && value.length >= @LONG@) {
        if (rest === args) rest = { ...args };
        delete rest[key];
        long[key] = value;
        ++count;
      }
    }
    return [stringify(rest), long, count];
  };
  // A call with long strings is too slow as a script message: it is posted to the invoke
  // endpoint. The body is the long strings themselves, one after the other, so that the usual
  // single one is sent as it is rather than copied into a new string. The call header describes
  // them, URI-encoded: fields, each its length in UTF-16 code units written in decimal, ':' and
  // the field; the command name, the JSON text without the long strings, then the name and the
  // length of each long string. The engine sends text as UTF-8, with any lone surrogate as
  // U+FFFD, which keeps the lengths. The answer is {"ok": value} or {"err": message}.
  const postLarge = (command, text, long) => {
    const field = (value) => `${value.length}:${value}`;
    let head = field(command) + field(text);
    const values = [];
    for (const key of keys(long)) {
      values.push(long[key]);
      head += field(key) + field(String(long[key].length));
    }
    const options = {
      __proto__: null, method: 'POST', cache: 'no-store',
      body: values.length === 1 ? values[0] : values.join(''),
      headers: { __proto__: null, '@HEADER@': token, '@CALL@': encodeURI(apply(wellFormed, head, [])) },
    };
    return send('@INVOKE@', options).then((response) => apply(textOf, response, [])).then((reply) => {
      const outcome = parse(reply);
      if (outcome !== null && typeof outcome === 'object') {
        if (hasOwn(outcome, 'ok')) return outcome.ok;
        if (typeof outcome.err === 'string') throw outcome.err;
      }
      throw 'The call got no answer.';
    });
  };
  const invoke = (command, args = {}) => {
    let text;
    let long;
    let count;
    try {
      [text, long, count] = split(args);
    } catch (error) {
      return Promise.reject(messageOf(error));
    }
    if (text === undefined) text = 'null';
    const answer = count > 0
      ? postLarge(String(command), text, long)
      : post({ t: token, c: String(command), a: text, s: long }).then((reply) => parse(reply));
    return answer.then(undefined, (error) => { throw messageOf(error); });
  };
  const listen = (event, handler) => {
    const id = nextListener++;
    return invoke('event:listen', { event, handler: id }).then(() => {
      listeners.set(id, { event, handler });
      return () => {
        listeners.delete(id);
        return invoke('event:unlisten', { event, eventId: id });
      };
    });
  };
  const deliver = (key, event, payloadText) => {
    if (key !== token) return false;
    const payload = parse(payloadText);
    for (const [id, entry] of listeners) {
      if (entry.event === event) entry.handler({ event, id, payload });
    }
    return true;
  };
  const shell = { invoke, listen };
  Object.defineProperty(shell, 'deliver', { value: deliver });
  Object.defineProperty(window, 'TessanShell', { value: Object.freeze(shell), enumerable: true });
})();
)JS";

// Runs in the page's world with the token, event name and payload passed as arguments.
constexpr const char* DELIVER_EVENT =
    "const shell = window.TessanShell;"
    "return shell ? shell.deliver(t, n, p) : false;";

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

// A string property of a message object, or nothing.
std::unique_ptr<char, decltype(&g_free)> string_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  char* text = value && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  if (value) g_object_unref(value);
  return {text, &g_free};
}

// Puts the long strings that travelled on their own back into the argument object.
void add_long_strings(JSCValue* message, Json& args) {
  JSCValue* strings = jsc_value_object_get_property(message, "s");
  if (strings == nullptr) return;
  if (jsc_value_is_object(strings) && args.is_object()) {
    char** names = jsc_value_object_enumerate_properties(strings);
    for (char** name = names; name && *name; ++name) {
      JSCValue* value = jsc_value_object_get_property(strings, *name);
      if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        args[*name] = std::string(text);
        g_free(text);
      }
      g_object_unref(value);
    }
    g_strfreev(names);
  }
  g_object_unref(strings);
}

// Where an answer goes: the page's promise, in the message's own JS context.
struct ReplyTarget {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  Result<Json> outcome;
};

gboolean send_reply(gpointer data) {
  std::unique_ptr<ReplyTarget> target(static_cast<ReplyTarget*>(data));
  if (target->outcome) {
    const std::string text =
        target->outcome.value().dump(-1, ' ', false, Json::error_handler_t::replace);
    JSCValue* value = jsc_value_new_string(target->context, text.c_str());
    webkit_script_message_reply_return_value(target->reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(target->reply,
                                                     target->outcome.message().c_str());
  }
  webkit_script_message_reply_unref(target->reply);
  g_object_unref(target->context);
  return G_SOURCE_REMOVE;
}

// Where a posted call's answer goes: the request, finished on the main thread.
struct PostedReply {
  WebKitURISchemeRequest* request;
  guint status;
  std::string body;
};

gboolean send_posted_reply(gpointer data) {
  std::unique_ptr<PostedReply> reply(static_cast<PostedReply*>(data));
  auto* owned = new std::string(std::move(reply->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer text) { delete static_cast<std::string*>(text); },
      owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, reply->status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "application/json");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (reply->status == 405) soup_message_headers_append(headers, "Allow", "POST");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(reply->request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
  g_object_unref(reply->request);
  return G_SOURCE_REMOVE;
}

// The response body for an outcome: {"ok": value} or {"err": message}.
std::string outcome_body(const Result<Json>& outcome) {
  if (outcome) {
    return "{\"ok\":" + outcome.value().dump(-1, ' ', false, Json::error_handler_t::replace) + "}";
  }
  return Json{{"err", outcome.message()}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Finishes a posted call with an outcome; from any thread.
void answer_posted(WebKitURISchemeRequest* request, guint status, const Result<Json>& outcome) {
  g_main_context_invoke(nullptr, send_posted_reply,
                        new PostedReply{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), status,
                                        outcome_body(outcome)});
}

// Compares the whole of both texts whatever their content, so that the time taken tells nothing
// about how much of a guess was right.
bool same_secret(std::string_view given, std::string_view token) {
  if (token.empty()) return false;
  unsigned char differ = given.size() == token.size() ? 0 : 1;
  for (std::size_t i = 0; i < given.size(); ++i) {
    differ |= static_cast<unsigned char>(given[i] ^ token[i % token.size()]);
  }
  return differ == 0;
}

// The whole request body, read at once: the engine holds it in memory. The buffer doubles as it
// fills, without the zero-filling of a string; realloc moves large blocks by remapping pages.
struct Body {
  std::unique_ptr<char, decltype(&std::free)> bytes{nullptr, &std::free};
  std::size_t size = 0;
  std::string_view text() const { return {bytes.get(), size}; }
};

std::optional<Body> read_body(WebKitURISchemeRequest* request) {
  Body body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  std::size_t capacity = 0;
  bool ok = true;
  for (;;) {
    if (body.size == capacity) {
      capacity = capacity == 0 ? std::size_t{1} << 20 : capacity * 2;
      char* grown = static_cast<char*>(std::realloc(body.bytes.get(), capacity));
      if (grown == nullptr) {
        ok = false;
        break;
      }
      body.bytes.release();
      body.bytes.reset(grown);
    }
    const gssize got = g_input_stream_read(stream, body.bytes.get() + body.size,
                                           capacity - body.size, nullptr, nullptr);
    if (got < 0) ok = false;
    if (got <= 0) break;
    body.size += static_cast<std::size_t>(got);
  }
  g_object_unref(stream);
  if (!ok) return std::nullopt;
  return body;
}

// Takes from the front of `rest` the UTF-8 text of `units` UTF-16 code units; nothing when the
// text is not UTF-8 or ends before.
std::optional<std::string_view> take_units(std::string_view& rest, std::size_t units) {
  const char* const start = rest.data();
  const char* at = start;
  const char* const end = start + rest.size();
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ull;
  while (units > 0) {
    // Most long arguments are ASCII: eight bytes at a time while they are.
    std::uint64_t word;
    if (units >= sizeof word && end - at >= static_cast<std::ptrdiff_t>(sizeof word) &&
        (std::memcpy(&word, at, sizeof word), (word & HIGH_BITS) == 0)) {
      at += sizeof word;
      units -= sizeof word;
      continue;
    }
    if (at == end) return std::nullopt;
    const auto lead = static_cast<unsigned char>(*at);
    const std::ptrdiff_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::size_t needs = size == 4 ? 2 : 1;  // beyond the BMP: a surrogate pair
    if (units < needs || end - at < size || !g_utf8_validate_len(at, size, nullptr)) {
      return std::nullopt;
    }
    at += size;
    units -= needs;
  }
  rest.remove_prefix(static_cast<std::size_t>(at - start));
  return std::string_view(start, static_cast<std::size_t>(at - start));
}

// Splits a posted call's header into its fields: each is its length in UTF-16 code units in
// decimal, ':' and the field as UTF-8. Nothing when the text is not made of such fields.
std::optional<std::vector<std::string_view>> fields_of(std::string_view text) {
  constexpr std::size_t MAX_DIGITS = 15;
  std::vector<std::string_view> fields;
  while (!text.empty()) {
    std::size_t length = 0;
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
      if (digits == MAX_DIGITS) return std::nullopt;
      length = length * 10 + static_cast<std::size_t>(text[digits] - '0');
      ++digits;
    }
    if (digits == 0 || digits == text.size() || text[digits] != ':') return std::nullopt;
    text.remove_prefix(digits + 1);
    const auto field = take_units(text, length);
    if (!field) return std::nullopt;
    fields.push_back(*field);
  }
  return fields;
}

}  // namespace

std::string make_bridge_token() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got > 0) filled += static_cast<std::size_t>(got);
  }
  std::string token;
  char pair[3];
  for (unsigned char byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    token += pair;
  }
  return token;
}

std::string bridge_script(std::string_view token) {
  std::string script(SCRIPT);
  replace_all(script, "@TOKEN@", token);
  replace_all(script, "@HANDLER@", MESSAGE_HANDLER);
  replace_all(script, "@LONG@", std::to_string(LONG_STRING_LENGTH));
  replace_all(script, "@HEADER@", TOKEN_HEADER);
  replace_all(script, "@CALL@", CALL_HEADER);
  replace_all(script, "@INVOKE@", INVOKE_URL);
  return script;
}

void PageBridge::attach(WebKitUserContentManager* manager) {
  const std::string source = bridge_script(token_);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, MESSAGE_HANDLER,
                                                                         nullptr);
  const std::string signal = std::string("script-message-with-reply-received::") + MESSAGE_HANDLER;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), this);
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* message,
                                WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<PageBridge*>(self)->take_call(message, reply);
  return TRUE;
}

void PageBridge::take_call(JSCValue* message, WebKitScriptMessageReply* reply) {
  auto* target =
      new ReplyTarget{webkit_script_message_reply_ref(reply),
                      JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), Json(nullptr)};
  // Replies may come from a worker; WebKit accepts them only on the main thread.
  core::Reply settle = [target](Result<Json> outcome) {
    target->outcome = std::move(outcome);
    g_main_context_invoke(nullptr, send_reply, target);
  };

  if (!jsc_value_is_object(message) || string_property(message, "t").get() == nullptr ||
      token_ != string_property(message, "t").get()) {
    settle(fail(std::string(FOREIGN_CALL_REFUSED)));
    return;
  }
  const auto name = string_property(message, "c");
  const auto args_text = string_property(message, "a");
  if (!name || !args_text) {
    settle(fail("a call needs a command name and its arguments"));
    return;
  }
  auto args = parse_json_input(args_text.get());
  if (!args) {
    settle(fail(args.message()));
    return;
  }
  add_long_strings(message, args.value());
  run_call(name.get(), std::move(args).value(), std::move(settle));
}

void PageBridge::run_call(std::string_view name, Json args, core::Reply settle) {
  if (observer_) observer_(name, args);
  core::handle_page_call(dispatcher_, name, std::move(args), std::move(settle));
}

void PageBridge::take_posted_call(WebKitURISchemeRequest* request, WebKitWebView* view) {
  // Anything but a POST of this process's page with its token is refused before the body is read.
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method == nullptr || std::string_view(method) != "POST") {
    answer_posted(request, 405, fail("Only POST is accepted here."));
    return;
  }
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* given = headers ? soup_message_headers_get_one(headers, TOKEN_HEADER) : nullptr;
  if (view == nullptr || webkit_uri_scheme_request_get_web_view(request) != view ||
      given == nullptr || !same_secret(given, token_)) {
    answer_posted(request, 403, fail(std::string(FOREIGN_CALL_REFUSED)));
    return;
  }
  const char* call = headers ? soup_message_headers_get_one(headers, CALL_HEADER) : nullptr;
  GBytes* head_bytes = call ? g_uri_unescape_bytes(call, -1, nullptr, nullptr) : nullptr;
  std::string head;
  const bool has_head = head_bytes != nullptr;
  if (has_head) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(head_bytes, &size));
    head.assign(data ? data : "", size);
    g_bytes_unref(head_bytes);
  }
  const auto fields = has_head ? fields_of(head) : std::nullopt;
  auto body = read_body(request);
  if (!fields || fields->size() < 2 || fields->size() % 2 != 0 || !body) {
    answer_posted(request, 400, fail("a call needs a command name and its arguments"));
    return;
  }
  // The long strings, in the body in the order the header names them, and nothing else.
  std::vector<std::pair<std::string_view, std::string_view>> long_strings;
  std::string_view rest = body->text();
  for (std::size_t i = 2; i < fields->size(); i += 2) {
    const std::string_view length_text = (*fields)[i + 1];
    std::optional<std::string_view> value;
    if (!length_text.empty() && length_text.size() <= 15 &&
        length_text.find_first_not_of("0123456789") == std::string_view::npos) {
      std::size_t units = 0;
      for (char digit : length_text) units = units * 10 + static_cast<std::size_t>(digit - '0');
      value = take_units(rest, units);
    }
    if (!value) {
      answer_posted(request, 400, fail("a call's long strings do not match its header"));
      return;
    }
    long_strings.emplace_back((*fields)[i], *value);
  }
  if (!rest.empty()) {
    answer_posted(request, 400, fail("a call's long strings do not match its header"));
    return;
  }
  auto args = parse_json_input((*fields)[1]);
  if (!args) {
    answer_posted(request, 200, fail(args.message()));
    return;
  }
  // The long strings go into the object as the script message path puts them.
  if (args.value().is_object()) {
    for (const auto& [key, value] : long_strings)
      args.value()[std::string(key)] = std::string(value);
  }
  // The strings are in the arguments now; the body is not kept while the command runs.
  long_strings.clear();
  body.reset();
  auto* pending = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  // Replies may come from a worker; the request is finished on the main thread.
  run_call((*fields)[0], std::move(args).value(), [pending](Result<Json> outcome) {
    answer_posted(pending, 200, outcome);
    g_object_unref(pending);
  });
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
