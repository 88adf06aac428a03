// The call bridge. Every call is a script message carrying the process token, the command name
// and the arguments as JSON text; the answer goes back as JSON text, or as the failure message.
#include "gtk/page_bridge.hpp"

#include <sys/random.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "base/json_input.hpp"

namespace tessan::gtk {
namespace {

using shell::Json;

// Runs in the page's own world at document start, top frame only, before any page script. The
// page's scripts share this world, so the handler is taken before they can replace it, and the
// token stays in this closure. WebKit rejects with an Error; the page expects the plain message.
constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  const token = '@TOKEN@';
  const channel = window.webkit.messageHandlers.@HANDLER@;
  const post = channel.postMessage.bind(channel);
  const { parse, stringify } = JSON;
  const listeners = new Map();
  let nextListener = 1;
  const messageOf = (error) => (error instanceof Error ? error.message : error);
  // Long strings of an argument object travel as strings of their own beside the JSON text, so
  // that the backend need not scan them as JSON.
  const split = (args) => {
    const long = {};
    if (args === null || typeof args !== 'object' || Array.isArray(args) || 'toJSON' in args) {
      return [stringify(args), long];
    }
    let rest = args;
    for (const key of Object.keys(args)) {
      const value = args[key];
      if (typeof value === 'string' && value.length >= @LONG@) {
        if (rest === args) rest = { ...args };
        delete rest[key];
        long[key] = value;
      }
    }
    return [stringify(rest), long];
  };
  const invoke = (command, args = {}) => {
    let text;
    let long;
    try {
      [text, long] = split(args);
    } catch (error) {
      return Promise.reject(messageOf(error));
    }
    return post({ t: token, c: String(command), a: text === undefined ? 'null' : text, s: long }).then(
      (reply) => parse(reply),
      (error) => { throw messageOf(error); });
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
constexpr const char* kDeliverEvent =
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
  std::string script(kScript);
  replace_all(script, "@TOKEN@", token);
  replace_all(script, "@HANDLER@", MESSAGE_HANDLER);
  replace_all(script, "@LONG@", std::to_string(LONG_STRING_LENGTH));
  return script;
}

void PageBridge::attach(WebKitUserContentManager* manager) {
  const std::string source = bridge_script(token_);
  WebKitUserScript* script = webkit_user_script_new(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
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
  auto* target = new ReplyTarget{webkit_script_message_reply_ref(reply),
                                 JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))),
                                 Json(nullptr)};
  // Replies may come from a worker; WebKit accepts them only on the main thread.
  shell::Reply settle = [target](Result<Json> outcome) {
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
  if (observer_) observer_(name.get(), args.value());
  shell::handle_page_call(dispatcher_, name.get(), args.value(), std::move(settle));
}

void PageBridge::emit(WebKitWebView* view, std::string_view event, const Json& payload) {
  const std::string name(event);
  const std::string payload_text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "t", g_variant_new_string(token_.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "n", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "p", g_variant_new_string(payload_text.c_str()));
  webkit_web_view_call_async_javascript_function(view, kDeliverEvent, -1,
                                                 g_variant_builder_end(&arguments), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tessan::gtk
