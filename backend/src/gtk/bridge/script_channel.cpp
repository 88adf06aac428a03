// Script messages in, their answers and events out. Every WebKit object is touched on the main loop
// only; replies come back to it from whatever thread settles the call.
#include "gtk/bridge/script_channel.hpp"

#include <new>
#include <optional>
#include <utility>

#include "core/bridge_token.hpp"
#include "gtk/app/config.hpp"
#include "gtk/bridge/bridge_script.hpp"
#include "gtk/bridge/main_loop.hpp"

namespace tessan::gtk {
namespace {

// Runs in the page's world with the token, event name and payload passed as arguments.
constexpr const char* DELIVER_EVENT =
    "const shell = window.TessanShell;"
    "return shell ? shell.deliver(t, n, p) : false;";

// A string property of a message object, or nothing, with every byte of its UTF-8, NULs included
// (a C string would end at the first, and "platform\0x" would run `platform`). Of a string longer
// than `most_units` UTF-16 code units only the first `most_units` + 1 are copied, which its reader
// refuses as too long.
std::optional<std::string> string_property(JSCValue* object, const char* name,
                                           std::size_t most_units) {
  g_autoptr(JSCValue) value = jsc_value_object_get_property(object, name);
  if (value == nullptr || !jsc_value_is_string(value)) return std::nullopt;
  // Cut to one code unit more than the most, so that a string too long to take is seen as such
  // without its whole text crossing over. The message's own context is the UI process's, which
  // no page reaches, so its `slice` is the engine's; calling it compiles nothing, where a script
  // evaluated for each message costs about a fifth of this process's CPU while the page idles.
  g_autoptr(JSCValue) cut =
      jsc_value_object_invoke_method(value, "slice", G_TYPE_DOUBLE, 0.0, G_TYPE_DOUBLE,
                                     static_cast<double>(most_units) + 1, G_TYPE_NONE);
  if (cut == nullptr || !jsc_value_is_string(cut)) return std::nullopt;
  g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(cut);
  if (bytes == nullptr) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return std::string(data != nullptr ? data : "", size);
}

// Answers a script message; from any thread. Takes over the caller's references.
void answer_message(WebKitScriptMessageReply* reply, JSCContext* context, std::string text) {
  run_on_main([reply, context, text = std::move(text)] {
    g_autoptr(JSCContext) owned_context = context;
    g_autoptr(JSCValue) value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    webkit_script_message_reply_unref(reply);
  });
}

}  // namespace

void ScriptChannel::attach(WebKitUserContentManager* manager) {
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

gboolean ScriptChannel::on_message(WebKitUserContentManager*, JSCValue* message,
                                   WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<ScriptChannel*>(self)->take_message(message, reply);
  return TRUE;
}

void ScriptChannel::take_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  // Copies of the reply share one reference each to the reply and the context, handed over once
  // (a reply dropped at shutdown keeps them: the process is ending).
  core::Reply settle = [reply = webkit_script_message_reply_ref(reply),
                        context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))](
                           const Result<Json>& outcome) {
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
    calls_.run(std::move(call).value(), std::move(settle));
  } catch (const std::bad_alloc&) {
    settle(fail(std::string(core::NOT_ENOUGH_MEMORY)));
  }
}

void ScriptChannel::emit(WebKitWebView* view, std::string_view event, const Json& payload) {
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
