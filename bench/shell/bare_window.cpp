// Baseline for the shell's figures: a bare GTK 4 window with a WebKitGTK 6.0 view at the engine's
// defaults loading an empty page with the measuring script (or the page at the address given as the
// only argument), one script message handler that answers at once, and a URI scheme of its own (the
// page's origin) that takes POSTed bodies. Prints "<call> <monotonic µs> <arguments>" like the
// benchmark shell, and "milestone <monotonic µs> load-finished" once the page's load event has run.
// With --lean first, it takes Tessan's rendering and engine defaults (the environment, the web
// context, the network process and the view's settings): on about:blank, that is the least a
// WebKitGTK window with those defaults weighs, the floor under the program's own figures. With
// --script=<file> before the address, that file runs at the start of the page, before its own
// scripts (a stand-in for the program's bridge).
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "gtk/app/render_defaults.hpp"

namespace {

std::string page;
const char* address = nullptr;                    // a page to load instead of the measuring page
std::string start_script;                         // runs before the page's scripts, with --script
std::optional<tessan::gtk::RenderDefaults> lean;  // Tessan's defaults, with --lean

void print_milestone(const char* milestone) {
  std::printf("milestone %lld %s\n", static_cast<long long>(g_get_monotonic_time()), milestone);
  std::fflush(stdout);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer) {
  const gint64 now = g_get_monotonic_time();
  JSCValue* name = jsc_value_object_get_property(message, "name");
  JSCValue* args = jsc_value_object_get_property(message, "args");
  char* text = jsc_value_to_string(name);
  const std::string call = text;
  g_free(text);
  if (call == "bench_sink") {
    // Take the argument into this process as text, as any handler must.
    JSCValue* data = jsc_value_object_get_property(args, "data");
    g_free(jsc_value_to_string(data));
    g_object_unref(data);
  }
  char* json = call == "bench_report" ? jsc_value_to_json(args, 0) : g_strdup("{}");
  std::printf("%s %lld %s\n", call.c_str(), static_cast<long long>(now), json);
  std::fflush(stdout);
  g_free(json);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), "\"other\"");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  g_object_unref(name);
  g_object_unref(args);
  return TRUE;
}

// Reads the whole POSTed body into this process, as any handler must, and answers "{}".
void on_sink(WebKitURISchemeRequest* request, gpointer) {
  std::string body;
  if (GInputStream* stream = webkit_uri_scheme_request_get_http_body(request)) {
    char chunk[1 << 16];
    gssize got = 0;
    while ((got = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr)) > 0) {
      body.append(chunk, static_cast<std::size_t>(got));
    }
    g_object_unref(stream);
  }
  GInputStream* answer = g_memory_input_stream_new_from_data("{}", 2, nullptr);
  webkit_uri_scheme_request_finish(request, answer, 2, "application/json");
  g_object_unref(answer);
}

void on_activate(GtkApplication* application, gpointer) {
  WebKitWebContext* context = nullptr;
  if (lean) {
    tessan::gtk::set_network_defaults();
    context = tessan::gtk::make_web_context();
  } else {
    context = WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_context_get_default()));
  }
  webkit_web_context_register_uri_scheme(context, "bare", on_sink, nullptr, nullptr);
  GtkWidget* window = gtk_application_window_new(application);
  gtk_window_set_default_size(GTK_WINDOW(window), 460, 800);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (!start_script.empty()) {
    WebKitUserScript* script =
        webkit_user_script_new(start_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message),
                   nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(context);
  if (lean) {
    tessan::gtk::apply_view_defaults(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), *lean);
  }
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_window_destroy), window);
  gtk_window_set_child(GTK_WINDOW(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event) {
                     if (event == WEBKIT_LOAD_FINISHED) print_milestone("load-finished");
                   }),
                   nullptr);
  if (address != nullptr) {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address);
  } else {
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "bare://localhost/");
  }
  gtk_window_present(GTK_WINDOW(window));
  print_milestone("window-presented");
}

}  // namespace

int main(int argc, char** argv) {
  print_milestone("main");
  int first = 1;
  if (argc > first && std::string_view(argv[first]) == "--lean") {
    lean = tessan::gtk::apply_render_environment();
    ++first;
  }
  constexpr std::string_view SCRIPT_OPTION = "--script=";
  if (argc > first && std::string_view(argv[first]).starts_with(SCRIPT_OPTION)) {
    std::ifstream file(std::string(std::string_view(argv[first]).substr(SCRIPT_OPTION.size())));
    start_script.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    ++first;
  }
  if (argc > first) address = argv[first];
  std::ifstream script(BENCH_SCRIPT);
  page =
      "<!doctype html><html><head><meta "
      "charset=\"utf-8\"><title>bench</title></head><body><script>" +
      std::string(std::istreambuf_iterator<char>(script), std::istreambuf_iterator<char>()) +
      "</script></body></html>";
  GtkApplication* application =
      gtk_application_new("app.tessan.BareBench", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), nullptr);
  char program[] = "bench-bare-window";
  char* arguments[] = {program, nullptr};
  const int status = g_application_run(G_APPLICATION(application), 1, arguments);
  g_object_unref(application);
  return status;
}
