// The GTK 4 + WebKitGTK 6.0 application: one window labelled "main" showing the embedded page,
// its asset origin, its navigation policy, and the app handle the backend core works through.
#include "gtk/shell_app.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/build_info.hpp"
#include "core/commands.hpp"
#include "core/opened_links.hpp"
#include "gtk/assets.hpp"
#include "gtk/config.hpp"
#include "gtk/page_bridge.hpp"

// The compiled window icon resource; GtkApplication adds its icons folder to the icon theme.
extern "C" GResource* tessan_window_icon_get_resource(void);

namespace tessan::gtk {
namespace {

// Runs one window on an embedded page and connects it to the backend core. run_program registers
// the plugins and the setup hook, builds the application, then runs it; activation opens the
// window, creates the web view and only then calls the hook. Requests on the asset scheme go to
// serve_asset, which hands posted calls to the bridge and answers the others from the packed
// assets, while events travel back through emit to the main loop. The main loop sets view_ when
// the window opens and clears it when the window is destroyed, so code that reaches the page tests
// it first.
constexpr int FAILURE_STATUS = 101;

// The page may connect to the invoke endpoint and nowhere else.
static_assert(PAGE_SECURITY_POLICY.substr(PAGE_SECURITY_POLICY.rfind(' ') + 1) ==
              std::string_view(INVOKE_URL));

// Only the exact value "1" turns automation on; an unset variable, an empty one or "true" leaves
// it off.
bool automation_requested() {
  const char* value = g_getenv(AUTOMATION_VARIABLE);
  return value != nullptr && std::string_view(value) == "1";
}

// True for the app's own origin.
bool is_app_address(const char* uri) {
  if (uri == nullptr) return false;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return false;
  // An address without an authority part has no host, so the null test below must come before
  // g_str_equal, which reads both strings.
  const char* host = g_uri_get_host(parsed);
  // The port is -1 when the address names none, so the right scheme and host with any explicit
  // port is still a foreign origin.
  const bool own = g_str_equal(g_uri_get_scheme(parsed), ASSET_SCHEME) && host != nullptr &&
                   g_str_equal(host, ASSET_HOST) && g_uri_get_port(parsed) == -1;
  g_uri_unref(parsed);
  return own;
}

// The core's handle on the window. The GTK calls report no outcome, so each method returns true
// once the request is made. The window pointer is borrowed: the object is dropped in the window's
// destroy handler.
class MainWindow final : public core::Window {
 public:
  explicit MainWindow(GtkWindow* window) : window_(window) {}
  bool show() override {
    gtk_widget_set_visible(GTK_WIDGET(window_), TRUE);
    return true;
  }
  bool unminimize() override {
    gtk_window_unminimize(window_);
    return true;
  }
  bool focus() override {
    gtk_window_present(window_);
    return true;
  }

 private:
  GtkWindow* window_;
};

// A plugin of the application: a name and a set-up step run, in registration order, while the
// application is built.
struct Plugin {
  const char* name;
  std::function<Result<bool>()> setup;
};

// The object's address is given to GTK and WebKit as callback data, so it must stay in place and
// outlive the main loop.
class ShellApp final : public core::AppHandle {
 public:
  explicit ShellApp(PageCallObserver observer)
      : bridge_(dispatcher_, make_bridge_token(), std::move(observer)), assets_(packed_assets()) {}

  // Registrations, in start-up order.
  void add_plugin(Plugin plugin) { plugins_.push_back(std::move(plugin)); }
  void set_setup_hook(std::function<void(ShellApp&)> hook) { setup_hook_ = std::move(hook); }
  core::Backend& backend() { return backend_; }

  // Sets the plugins up and makes the GTK application; the failure text on failure.
  Result<bool> build();
  int run();

  // Gives a pointer into main_window_, valid until the window is destroyed; null for another
  // label, before the window opens and after it is gone.
  core::Window* find_window(std::string_view label) override {
    return label == core::MAIN_WINDOW_LABEL && main_window_ ? &*main_window_ : nullptr;
  }

  // Copies the event and payload into a heap job, since the caller's may be gone by the time the
  // main loop runs it. Called from a thread that owns the main context, the job runs before this
  // returns.
  bool emit(std::string_view event, const Json& payload) override {
    if (view_ == nullptr) return false;
    struct Job {
      ShellApp* app;
      std::string event;
      Json payload;
    };
    // Events may be raised from any thread; the view is reached only from the main loop.
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          std::unique_ptr<Job> job(static_cast<Job*>(data));
          // Read again here: the window may have been closed between the caller's check and this
          // turn of the main loop, and the event is then dropped.
          if (WebKitWebView* view = job->app->view_) {
            job->app->bridge_.emit(view, job->event, job->payload);
          }
          return G_SOURCE_REMOVE;
        },
        new Job{this, std::string(event), payload});
    // Means the event was handed over, not that the page received it.
    return true;
  }

 private:
  static void on_activate(GtkApplication* application, gpointer self);
  void open_window(GtkApplication* application);
  WebKitWebView* make_view();
  static void serve_asset(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer);
  // Returning no widget refuses the new view a page asks for, so there is never a second window.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
  static void on_view_close(WebKitWebView*, gpointer window) {
    gtk_window_destroy(GTK_WINDOW(window));
  }
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
  void fail_setup(const std::string& message);

  // The order of these three members matters: the dispatcher is built on the backend and the
  // bridge on the dispatcher, and they are destroyed in reverse.
  core::Backend backend_;
  core::Dispatcher dispatcher_{backend_};
  PageBridge bridge_;
  AssetStore assets_;
  std::vector<Plugin> plugins_;
  std::function<void(ShellApp&)> setup_hook_;
  GtkApplication* application_ = nullptr;
  // Set once and not cleared when the window goes, so it also tells that activation has already
  // happened.
  GtkWindow* window_ = nullptr;
  std::atomic<WebKitWebView*> view_ = nullptr;  // read by emit() from any thread
  std::optional<MainWindow> main_window_;
  bool automation_ = automation_requested();
  // Stays 0 unless set-up fails; a nonzero value replaces GApplication's own status in run().
  int status_ = 0;
};

// Stops at the first failure, so later plugins are not set up. Plugins come before GTK is touched,
// which means a plugin error is reported even without a display.
Result<bool> ShellApp::build() {
  for (const Plugin& plugin : plugins_) {
    auto ready = plugin.setup();
    if (!ready) return fail("plugin " + std::string(plugin.name) + ": " + ready.message());
  }
  // Unlike gtk_init, the check returns false instead of ending the process, so the failure can be
  // reported by the caller.
  if (!gtk_init_check()) return fail("cannot open the display");
  if (tessan_window_icon_get_resource() == nullptr) return fail("the window icon is missing");
  // Non-unique: every start is its own process with its own window, rather than an activation
  // passed to one already running.
  application_ = gtk_application_new(APP_ID, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(application_, "activate", G_CALLBACK(on_activate), this);
  GError* error = nullptr;
  // Registering here rather than leaving it to g_application_run lets a failure come back as a
  // build error.
  if (!g_application_register(G_APPLICATION(application_), nullptr, &error)) {
    // The text belongs to the GError, so it is copied before the error is cleared.
    std::string message = error ? error->message : "cannot register the application";
    g_clear_error(&error);
    return fail(message);
  }
  return true;
}

// Needs a successful build(), which creates application_. Blocks until the main loop ends, then
// releases the application.
int ShellApp::run() {
  // The link-scheme plugin has read the command line; GApplication gets none of it, so that no
  // argument is taken as a file or an option.
  char program[] = "tessan";
  char* arguments[] = {program, nullptr};
  const int status = g_application_run(G_APPLICATION(application_), 1, arguments);
  g_object_unref(application_);
  return status_ != 0 ? status_ : status;
}

void ShellApp::on_activate(GtkApplication* application, gpointer self) {
  auto* app = static_cast<ShellApp*>(self);
  // A repeated activation must not open a second window or run the setup hook twice.
  if (app->window_ != nullptr) return;
  // The caller is GLib's C code, which an exception must not unwind through; it is turned into a
  // failure status here.
  try {
    app->open_window(application);
    if (app->setup_hook_) app->setup_hook_(*app);
  } catch (const std::exception& error) {
    app->fail_setup(error.what());
  }
}

// Quitting only asks the main loop to stop; the status is kept in status_ because
// g_application_quit takes none.
void ShellApp::fail_setup(const std::string& message) {
  std::fprintf(stderr, "Failed to setup app: %s\n", message.c_str());
  status_ = FAILURE_STATUS;
  g_application_quit(G_APPLICATION(application_));
}

// The scheme, the bridge's script and the storage session must all be in place before the first
// load. The view comes back with a floating reference, which the window takes over when it becomes
// its child.
WebKitWebView* ShellApp::make_view() {
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, ASSET_SCHEME, serve_asset, this, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), ASSET_SCHEME);
  if (automation_) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  // Local storage lives under the per-user folders named after the application identifier.
  char* data_dir = g_build_filename(g_get_user_data_dir(), APP_ID, nullptr);
  char* cache_dir = g_build_filename(g_get_user_cache_dir(), APP_ID, nullptr);
  WebKitNetworkSession* session = webkit_network_session_new(data_dir, cache_dir);
  g_free(data_dir);
  g_free(cache_dir);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  bridge_.attach(content);

  // These properties are given at construction because they cannot be changed on an existing view.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "network-session", session,
      "user-content-manager", content, "is-controlled-by-automation", automation_, nullptr));
  g_object_unref(content);
  g_object_unref(session);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  return view;
}

// Throws when the window cannot be made; on_activate catches it.
void ShellApp::open_window(GtkApplication* application) {
  GtkWidget* window = gtk_application_window_new(application);
  if (window == nullptr) throw std::runtime_error("cannot create the window \"main\"");
  window_ = GTK_WINDOW(window);
  gtk_window_set_title(window_, WINDOW_TITLE);
  gtk_window_set_default_size(window_, WINDOW_WIDTH, WINDOW_HEIGHT);
  gtk_widget_set_size_request(window, WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT);
  gtk_window_set_icon_name(window_, APP_ID);

  WebKitWebView* view = make_view();
  view_ = view;
  gtk_window_set_child(window_, GTK_WIDGET(view));
  // The page's own window.close(), and a driver ending its session, close the program.
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), window);
  // Clears what points at the dying widgets, so that a late emit() or find_window() finds nothing
  // rather than a dangling pointer.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* app = static_cast<ShellApp*>(self);
                     app->view_ = nullptr;
                     app->main_window_.reset();
                   }),
                   this);
  main_window_.emplace(window_);
  // Loaded last, when the view is in the window, the handlers are connected and view_ is set, so
  // calls from the page find a complete app.
  webkit_web_view_load_uri(view, START_URL);
  gtk_window_present(window_);
}

void ShellApp::serve_asset(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<ShellApp*>(self);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // The invoke endpoint shares the scheme with the assets, so it is picked out by path first; the
  // bridge then answers the request itself.
  if (path != nullptr && std::string_view(path) == INVOKE_PATH) {
    app->bridge_.take_posted_call(request, app->view_.load());
    return;
  }
  const std::string* bytes = path ? app->assets_.find(path) : nullptr;

  // The bytes are not copied: the body points into the asset store, which must keep the string
  // unchanged while the engine reads it. A missing asset gets an empty body.
  GBytes* body =
      bytes ? g_bytes_new_static(bytes->data(), bytes->size()) : g_bytes_new_static("", 0);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  // With headers set, the engine takes the type from Content-Type alone.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Sent with the 404 as well, so no answer made here goes out without the policy.
  soup_message_headers_append(headers, "Content-Security-Policy", PAGE_SECURITY_POLICY.data());
  if (bytes) {
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    soup_message_headers_append(headers, "Content-Type",
                                std::string(content_type_for(path)).c_str());
  } else {
    webkit_uri_scheme_response_set_status(response, 404, "Not Found");
    soup_message_headers_append(headers, "Content-Type", "text/plain; charset=utf-8");
  }
  // The response takes ownership of the headers, which is why they are not released below with the
  // other objects.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

// Returning FALSE leaves the decision to WebKit's default handling; TRUE says it was made here.
// Navigation stays within the app's origin and requests for a new window are ignored.
gboolean ShellApp::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // A view starts out blank; once the page is shown, a blank page is somewhere else too.
      const bool blank_before_start = target != nullptr &&
                                      std::string_view(target) == "about:blank" &&
                                      !is_app_address(webkit_web_view_get_uri(view));
      // At the start the view has no address, so "about:blank" passes; once the app's page is
      // shown, the same target is ignored.
      if (is_app_address(target) || blank_before_start) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

// Describes the program to the driver and gives it the existing view when it asks for one, instead
// of creating another.
void ShellApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                     gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, PRODUCT_NAME.data());
  unsigned major = 0, minor = 0, micro = 0;
  // A version "1.4.2" gives 1, 4 and 2; numbers that cannot be read stay 0.
  std::sscanf(std::string(build::VERSION).c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                     return static_cast<ShellApp*>(self)->view_.load();
                   }),
                   self);
}

}  // namespace

// The plugin and hook lambdas refer to locals of this function, which is sound because run()
// returns only after the main loop has ended.
int run_program(int argc, char** argv, PageCallObserver observer) {
  auto app = std::make_unique<ShellApp>(std::move(observer));
  // Empty until the link-scheme plugin's set-up fills it. The hook dereferences it without a test,
  // relying on build() having run every plugin before activation.
  std::optional<core::LinkSchemePlugin> links;
  // Skips the program name: with argc 3 the last two arguments are kept, and with argc 0 the range
  // is empty.
  const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);

  // Own plugin first, then the link-scheme plugin: plugins set up in registration order.
  app->add_plugin({"tessan", [] { return Result<bool>(true); }});
  app->add_plugin({"deep-link", [&] {
                     links.emplace(arguments);
                     return Result<bool>(true);
                   }});
  app->set_setup_hook([&links](ShellApp& running) {
    core::run_setup_hook(running, running.backend().pending_profile, *links);
  });
  // The command dispatcher is the app's own: the bridge hands it every page call.

  auto built = app->build();
  if (!built) {
    std::fprintf(stderr, "error while building Tessan: %s\n", built.message().c_str());
    return FAILURE_STATUS;
  }
  return app->run();
}

}  // namespace tessan::gtk
