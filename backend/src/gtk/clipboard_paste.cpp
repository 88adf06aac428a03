// The window's own paste. The program's own clipboard is read as the string it holds; another
// program's is read as a stream, and only as much of it as one paste may hand the page, so that a
// huge clipboard costs neither time nor memory.
#include "gtk/clipboard_paste.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "base/text.hpp"

namespace tessan::gtk {
namespace {

// UTF-8 first; plain text otherwise, whose bytes that are not UTF-8 are read as U+FFFD.
const char* TEXT_TYPES[] = {"text/plain;charset=utf-8", "text/plain", nullptr};
// One byte more than the longest text of PASTE_MOST_UNITS units, so a longer one is seen as such.
constexpr std::size_t READ_BYTES = text::most_utf8_bytes(PASTE_MOST_UNITS) + 1;
constexpr const char* ACTION_DATA = "tessan-paste-action";
constexpr const char* ACTION_NAME = "paste";

// Runs in the page's world with the text and whether it was cut.
constexpr const char* HAND_TO_PAGE =
    "const take = window.tessanPaste;"
    "return typeof take === 'function' ? take(text, cut === 1) : false;";

// A read under way: the view it is for, weakly, and the bytes read so far from a stream.
struct PasteRead {
  explicit PasteRead(WebKitWebView* view) { g_weak_ref_init(&view_ref, view); }
  ~PasteRead() { g_weak_ref_clear(&view_ref); }
  PasteRead(const PasteRead&) = delete;
  PasteRead& operator=(const PasteRead&) = delete;

  GWeakRef view_ref;
  std::string buffer;
};

void hand_to_page(WebKitWebView* view, std::string text, bool cut) {
  // A text field holds no NUL, and a script argument string ends at one.
  std::erase(text, '\0');
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "text", g_variant_new_string(text.c_str()));
  // The engine takes no boolean argument: the cut goes over as a number.
  g_variant_builder_add(&arguments, "{sv}", "cut", g_variant_new_int32(cut ? 1 : 0));
  webkit_web_view_call_async_javascript_function(view, HAND_TO_PAGE, -1,
                                                 g_variant_builder_end(&arguments), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

void hand_prefix_to_page(PasteRead& read, std::string_view text) {
  g_autoptr(WebKitWebView) view = WEBKIT_WEB_VIEW(g_weak_ref_get(&read.view_ref));
  if (view == nullptr) return;
  auto prefix = text::prefix_in_units(text, PASTE_MOST_UNITS);
  hand_to_page(view, std::move(prefix.text), prefix.cut);
}

void on_read_all(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PasteRead> read(static_cast<PasteRead*>(data));
  auto* stream = G_INPUT_STREAM(source);
  gsize count = 0;
  g_autoptr(GError) error = nullptr;
  const bool done = g_input_stream_read_all_finish(stream, result, &count, &error);
  // Closing stops the clipboard's owner from sending the rest.
  g_input_stream_close_async(stream, G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
  g_object_unref(stream);
  if (done) hand_prefix_to_page(*read, std::string_view(read->buffer).substr(0, count));
}

void on_clipboard_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PasteRead> read(static_cast<PasteRead*>(data));
  GInputStream* stream = gdk_clipboard_read_finish(GDK_CLIPBOARD(source), result, nullptr, nullptr);
  if (stream == nullptr) return;  // no text on the clipboard: a paste with nothing to paste
  read->buffer.resize(READ_BYTES);
  PasteRead* reading = read.release();
  g_input_stream_read_all_async(stream, reading->buffer.data(), reading->buffer.size(),
                                G_PRIORITY_DEFAULT, nullptr, on_read_all, reading);
}

void on_value_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PasteRead> read(static_cast<PasteRead*>(data));
  const GValue* value = gdk_clipboard_read_value_finish(GDK_CLIPBOARD(source), result, nullptr);
  if (value == nullptr) return;
  const char* text = g_value_get_string(value);
  hand_prefix_to_page(*read, text != nullptr ? text : "");
}

gboolean on_paste_key(GtkWidget* widget, GVariant*, gpointer) {
  paste_clipboard(WEBKIT_WEB_VIEW(widget));
  return TRUE;
}

void on_paste_action(GSimpleAction*, GVariant*, gpointer view) {
  paste_clipboard(WEBKIT_WEB_VIEW(view));
}

}  // namespace

void paste_clipboard(WebKitWebView* view) {
  GdkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(view));
  // The program's own text is at hand whole; writing it into a stream would convert all of it.
  if (gdk_clipboard_is_local(clipboard)) {
    gdk_clipboard_read_value_async(clipboard, G_TYPE_STRING, G_PRIORITY_DEFAULT, nullptr,
                                   on_value_read, new PasteRead(view));
    return;
  }
  gdk_clipboard_read_async(clipboard, TEXT_TYPES, G_PRIORITY_DEFAULT, nullptr, on_clipboard_read,
                           new PasteRead(view));
}

void take_paste_keys(WebKitWebView* view) {
  GtkShortcutTrigger* keys = gtk_alternative_trigger_new(
      gtk_keyval_trigger_new(GDK_KEY_v, GDK_CONTROL_MASK),
      gtk_alternative_trigger_new(gtk_keyval_trigger_new(GDK_KEY_Insert, GDK_SHIFT_MASK),
                                  gtk_keyval_trigger_new(GDK_KEY_KP_Insert, GDK_SHIFT_MASK)));
  GtkShortcutAction* paste = gtk_callback_action_new(on_paste_key, nullptr, nullptr);
  GtkEventController* controller = gtk_shortcut_controller_new();
  gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(controller),
                                       gtk_shortcut_new(keys, paste));
  // Before the engine's own key handling, which would paste the whole clipboard.
  gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
  gtk_widget_add_controller(GTK_WIDGET(view), controller);
}

GAction* paste_action(WebKitWebView* view) {
  if (auto* action = static_cast<GAction*>(g_object_get_data(G_OBJECT(view), ACTION_DATA))) {
    return action;
  }
  GSimpleAction* action = g_simple_action_new(ACTION_NAME, nullptr);
  g_signal_connect_object(action, "activate", G_CALLBACK(on_paste_action), view, G_CONNECT_DEFAULT);
  g_object_set_data_full(G_OBJECT(view), ACTION_DATA, action, g_object_unref);
  return G_ACTION(action);
}

}  // namespace tessan::gtk
