// Reloading the page after an abnormal end of its web process, and the crash-loop message. While
// the message shows, the view is out of the window and kept alive here, so that Reload puts the
// same view (with its bridge and its driver session's target) back.
#define G_LOG_DOMAIN "Tessan"

#include "gtk/view/page_recovery.hpp"

#include <string_view>
#include <utility>

#include "gtk/app/config.hpp"
#include "gtk/owned.hpp"
#include "gtk/view/crash_guard.hpp"

namespace tessan::gtk {
namespace {

constexpr const char* RECOVERY_KEY = "tessan-page-recovery";
constexpr int MESSAGE_MARGIN = 24;
constexpr int MESSAGE_SPACING = 12;

struct MessageText {
  const char* message;
  const char* reload;
};

constexpr MessageText ENGLISH_TEXT{
    "The page stopped working several times in a row. Reload it to try again.", "Reload"};
constexpr MessageText RUSSIAN_TEXT{
    "Страница несколько раз подряд перестала работать. Перезагрузите её, чтобы попробовать снова.",
    "Перезагрузить"};

// The page keeps its own language choice where this process cannot read it; the message follows
// the system's, as the page does until a choice is made.
const MessageText& message_text() {
  const char* const* languages = g_get_language_names();
  const std::string_view first = languages[0] != nullptr ? languages[0] : "";
  return first.starts_with("ru") ? RUSSIAN_TEXT : ENGLISH_TEXT;
}

struct Recovery {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  CrashGuard guard;
  // The view, held here while the message stands in its place.
  Owned<WebKitWebView> parked;
};

void load_page(WebKitWebView* view) { webkit_web_view_load_uri(view, START_URL); }

// Runs after the click has been handled: putting the view back destroys the button.
gboolean bring_back_page(gpointer view) {
  auto* recovery = static_cast<Recovery*>(g_object_get_data(G_OBJECT(view), RECOVERY_KEY));
  if (recovery == nullptr || !recovery->parked) return G_SOURCE_REMOVE;
  Owned<WebKitWebView> held = std::move(recovery->parked);
  gtk_window_set_child(recovery->window, GTK_WIDGET(recovery->view));
  held.reset();  // the window holds it again
  gtk_widget_grab_focus(GTK_WIDGET(recovery->view));
  g_message("loading the page again, as asked");
  load_page(recovery->view);
  return G_SOURCE_REMOVE;
}

void on_reload_clicked(GtkButton* button, gpointer view) {
  gtk_widget_set_sensitive(GTK_WIDGET(button), FALSE);
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, bring_back_page, g_object_ref(view), g_object_unref);
}

void show_message(Recovery* recovery) {
  if (recovery->parked) return;
  const MessageText& text = message_text();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, MESSAGE_SPACING);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_start(box, MESSAGE_MARGIN);
  gtk_widget_set_margin_end(box, MESSAGE_MARGIN);
  GtkWidget* label = gtk_label_new(text.message);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  GtkWidget* button = gtk_button_new_with_label(text.reload);
  gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
  g_signal_connect(button, "clicked", G_CALLBACK(on_reload_clicked), recovery->view);
  gtk_box_append(GTK_BOX(box), label);
  gtk_box_append(GTK_BOX(box), button);

  recovery->parked.reset(WEBKIT_WEB_VIEW(g_object_ref(recovery->view)));
  gtk_window_set_child(recovery->window, box);
  // Enter or Space reloads at once.
  gtk_widget_grab_focus(button);
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  // The program's own ending of the process, never a fault.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* recovery = static_cast<Recovery*>(data);
  const char* what = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                         ? "went over its memory limit"
                         : "ended abnormally";
  if (recovery->guard.record(CrashGuard::Clock::now()) == CrashAnswer::reload) {
    g_warning("the page's web process %s; loading the page again", what);
    load_page(view);
    return;
  }
  g_warning(
      "the page's web process %s, %d times within %lld s; showing a message and waiting for "
      "the user to reload",
      what, CRASH_LIMIT, static_cast<long long>(CRASH_PERIOD.count()));
  show_message(recovery);
}

// A view still parked when its window goes is released with it.
void on_window_destroy(GtkWidget*, gpointer view) {
  auto* recovery = static_cast<Recovery*>(g_object_get_data(G_OBJECT(view), RECOVERY_KEY));
  if (recovery == nullptr) return;
  // Taken out first: letting go of the view may finalize it, and this record with it.
  const Owned<WebKitWebView> released = std::move(recovery->parked);
}

}  // namespace

void recover_page_on_crash(GtkWindow* window, WebKitWebView* view) {
  auto* recovery = new Recovery{window, view, {}, {}};
  g_object_set_data_full(G_OBJECT(view), RECOVERY_KEY, recovery,
                         [](gpointer data) { delete static_cast<Recovery*>(data); });
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), recovery);
  // Disconnected by itself once the view is gone.
  g_signal_connect_object(window, "destroy", G_CALLBACK(on_window_destroy), view, GConnectFlags{});
}

}  // namespace tessan::gtk
