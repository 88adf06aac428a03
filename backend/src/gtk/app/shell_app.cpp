// The application's life: built around the backend core with the command line's links, run on
// GTK's main loop with one window, and ended when that window closes. It is also the app handle
// the core works through.
#include "gtk/app/shell_app.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/bridge_token.hpp"
#include "core/commands.hpp"
#include "core/opened_links.hpp"
#include "gtk/app/close_signals.hpp"
#include "gtk/app/config.hpp"
#include "gtk/app/heap_trim.hpp"
#include "gtk/app/render_defaults.hpp"
#include "gtk/bridge/invoke_endpoint.hpp"
#include "gtk/bridge/main_loop.hpp"
#include "gtk/bridge/script_channel.hpp"
#include "gtk/origin/asset_scheme.hpp"
#include "gtk/owned.hpp"
#include "gtk/view/a11y_socket.hpp"
#include "gtk/view/clipboard_paste.hpp"
#include "gtk/view/page_recovery.hpp"
#include "gtk/view/view_focus.hpp"
#include "gtk/view/web_view.hpp"
#include "gtk/window/color_scheme.hpp"
#include "gtk/window/desktop_look.hpp"
#include "gtk/window/first_frame.hpp"
#include "gtk/window/main_window.hpp"
#include "gtk/window/window_keys.hpp"

// The compiled window icon resource; GtkApplication adds its icons folder to the icon theme.
extern "C" GResource* tessan_window_icon_get_resource(void);

namespace tessan::gtk {
namespace {

constexpr int FAILURE_STATUS = 101;

class ShellApp final : public core::AppHandle {
 public:
  ShellApp(ShellObserver observer, AutomationHook automation, core::LinkSchemePlugin& links,
           RenderDefaults rendering, std::string token)
      : links_(links),
        automation_(automation),
        rendering_(std::move(rendering)),
        milestone_(std::move(observer.milestone)),
        menu_(std::move(observer.menu)),
        calls_(dispatcher_, std::move(observer.page_call)),
        channel_(calls_, token),
        invoke_(calls_, std::move(token)),
        origin_(packed_assets(), invoke_, [this] { return view_.load(); }) {}
  ShellApp(const ShellApp&) = delete;
  ShellApp& operator=(const ShellApp&) = delete;

  // Makes the GTK application; the failure text on failure.
  Result<void> build();
  int run();

  core::Window* find_window(std::string_view label) override {
    return label == core::MAIN_WINDOW_LABEL && main_window_ ? &*main_window_ : nullptr;
  }

  bool emit(std::string_view event, const Json& payload) override {
    if (view_ == nullptr) return false;
    // Events may be raised from any thread; the view is reached only from the main loop.
    run_on_main([this, event = std::string(event), payload] {
      if (WebKitWebView* view = view_) channel_.emit(view, event, payload);
    });
    return true;
  }

 private:
  static void on_activate(GtkApplication* application, gpointer self);
  static void on_window_destroy(GtkWidget*, gpointer self);
  Result<void> open_window(GtkApplication* application);
  void fail_setup(const std::string& message);
  void close();

  void mark(std::string_view milestone) const {
    if (milestone_) milestone_(milestone);
  }

  core::LinkSchemePlugin& links_;
  const AutomationHook automation_;
  const RenderDefaults rendering_;
  const MilestoneObserver milestone_;
  const MenuObserver menu_;
  core::Backend backend_;
  // The command dispatcher is the app's own: the bridge hands it every page call, small ones from
  // the script channel and large ones from the invoke endpoint.
  core::Dispatcher dispatcher_{backend_};
  CallRunner calls_;
  ScriptChannel channel_;
  InvokeEndpoint invoke_;
  AssetScheme origin_;
  Owned<GtkApplication> application_;
  GtkWindow* window_ = nullptr;
  std::atomic<WebKitWebView*> view_ = nullptr;  // read by emit() and the origin from any thread
  std::optional<MainWindow> main_window_;
  int status_ = 0;
  std::optional<CloseSignals> close_signals_;
};

Result<void> ShellApp::build() {
  // The name screen readers give the application: GTK names it after the program's name. X11
  // desktops still match the window by its lower-case class, the menu entry's StartupWMClass.
  const std::string product(PRODUCT_NAME);
  g_set_prgname(product.c_str());
  g_set_application_name(product.c_str());
  if (!gtk_init_check()) return fail("cannot open the display");
#ifdef GDK_WINDOWING_X11
  if (GdkDisplay* display = gdk_display_get_default(); GDK_IS_X11_DISPLAY(display)) {
    gdk_x11_display_set_program_class(display, X11_WINDOW_CLASS);
  }
#endif
  mark("gtk-init");
  follow_desktop_color_scheme();
  if (tessan_window_icon_get_resource() == nullptr) return fail("the window icon is missing");
  application_.reset(gtk_application_new(APP_ID, G_APPLICATION_NON_UNIQUE));
  g_signal_connect(application_.get(), "activate", G_CALLBACK(on_activate), this);
  g_autoptr(GError) error = nullptr;
  if (!g_application_register(G_APPLICATION(application_.get()), nullptr, &error)) {
    return fail(error ? error->message : "cannot register the application");
  }
  close_signals_.emplace([this] { close(); },
                         [this] { g_application_quit(G_APPLICATION(application_.get())); });
  return {};
}

// As the user closes the window; before there is one, the application just stops.
void ShellApp::close() {
  if (main_window_) {
    gtk_window_close(window_);
  } else {
    g_application_quit(G_APPLICATION(application_.get()));
  }
}

int ShellApp::run() {
  // The link-scheme plugin has read the command line; GApplication gets none of it, so that no
  // argument is taken as a file or an option.
  char program[] = "tessan";
  char* arguments[] = {program, nullptr};
  const int status = g_application_run(G_APPLICATION(application_.get()), 1, arguments);
  // The window is gone and the app is about to be: no reply or event reaches it any more, and
  // work asked of the backend and not begun is dropped, so that the program ends at once.
  close_main_loop();
  backend_.runtime.stop();
  return status_ != 0 ? status_ : status;
}

void ShellApp::on_activate(GtkApplication* application, gpointer self) {
  auto* app = static_cast<ShellApp*>(self);
  if (app->window_ != nullptr) return;
  // Nothing may unwind into GTK: a failure here ends the program with the set-up message.
  try {
    auto opened = app->open_window(application);
    if (!opened) {
      app->fail_setup(opened.message());
      return;
    }
    core::run_setup_hook(*app, app->backend_.pending_profile, app->links_);
  } catch (const std::exception& error) {
    app->fail_setup(error.what());
  }
}

void ShellApp::fail_setup(const std::string& message) {
  std::fprintf(stderr, "Failed to setup app: %s\n", message.c_str());
  status_ = FAILURE_STATUS;
  g_application_quit(G_APPLICATION(application_.get()));
}

Result<void> ShellApp::open_window(GtkApplication* application) {
  window_ = make_main_window(application);
  if (window_ == nullptr) return fail("cannot create the window \"main\"");
  WebKitWebView* view = make_web_view(
      origin_, channel_, [this] { return view_.load(); }, automation_, milestone_);
  apply_view_defaults(webkit_web_view_get_settings(view), rendering_);
  view_ = view;
  set_main_view(window_, view);
  recover_page_on_crash(window_, view);
  keep_focus_in_view(window_, view);
  join_page_accessibility(view);
  follow_desktop_look(view);
  add_window_keys(application, window_);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroy), this);
  main_window_.emplace(window_);
  watch_page_milestones(view, milestone_);
  trim_heap_after_first_load(view);
  restrict_context_menu(view, menu_);
  take_paste_keys(view);
  // The window shows first, in the page's background of the current style, and the load starts
  // once it has painted: starting the engine's web process takes longer than the frame, and would
  // otherwise come before it.
  gtk_window_present(window_);
  mark("window-presented");
  watch_first_frame(window_, milestone_);
  after_first_frame(window_, [this] {
    if (WebKitWebView* shown = view_) webkit_web_view_load_uri(shown, START_URL);
  });
  return {};
}

void ShellApp::on_window_destroy(GtkWidget*, gpointer self) {
  auto* app = static_cast<ShellApp*>(self);
  app->view_ = nullptr;
  app->main_window_.reset();
}

}  // namespace

void refuse_unsafe_environment() {
  for (const char* variable : UNSAFE_VARIABLES) g_unsetenv(variable);
}

int run_program(int argc, char** argv, ShellObserver observer, AutomationHook automation) {
  // Before anything reads the environment or starts a thread.
  RenderDefaults rendering = apply_render_environment();
  // The link-scheme plugin reads the command line before the application is built.
  const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  core::LinkSchemePlugin links(arguments);

  auto token = core::make_bridge_token();
  if (!token) {
    std::fprintf(stderr, "error while building Tessan: %s\n", token.message().c_str());
    return FAILURE_STATUS;
  }
  auto app = std::make_unique<ShellApp>(std::move(observer), automation, links,
                                        std::move(rendering), std::move(token).value());
  auto built = app->build();
  if (!built) {
    std::fprintf(stderr, "error while building Tessan: %s\n", built.message().c_str());
    return FAILURE_STATUS;
  }
  return app->run();
}

}  // namespace tessan::gtk
