// The window's own paste. The program's own clipboard is read as the string it holds; another
// program's is read as a stream, and only as much of it as one paste may hand the page, so that a
// huge clipboard costs neither time nor memory. One paste is read at a time, for a few seconds at
// most: another program may start a transfer and never finish it, and GDK's X11 stream then never
// answers, cancelled or not.
#include "gtk/view/clipboard_paste.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <string>

#include "base/text.hpp"
#include "gtk/owned.hpp"

namespace tessan::gtk {
namespace {

// UTF-8 first; plain text otherwise, whose bytes that are not UTF-8 are read as U+FFFD.
const char* TEXT_TYPES[] = {"text/plain;charset=utf-8", "text/plain", nullptr};
// One byte more than the longest text of PASTE_MOST_UNITS units, so a longer one is seen as such.
constexpr std::size_t READ_BYTES = text::most_utf8_bytes(PASTE_MOST_UNITS) + 1;
// A stream is read in pieces that double from the first: a read that never ends holds only the
// first, and the buffer grows with what has come.
constexpr gsize FIRST_PIECE_BYTES = 4096;
constexpr gsize MOST_PIECE_BYTES = gsize{256} * 1024;
// A paste not read by then is dropped: an owner that sends nothing for this long will not.
constexpr guint PASTE_TIMEOUT_SECONDS = 5;
constexpr const char* ACTION_DATA = "tessan-paste-action";
constexpr const char* ACTION_NAME = "paste";
constexpr const char* READ_DATA = "tessan-paste-read";

// Runs in the page's world with the text and whether it was cut.
constexpr const char* HAND_TO_PAGE =
    "const take = window.tessanPaste;"
    "return typeof take === 'function' ? take(text, cut === 1) : false;";

// The paste being read for a view, owned by the view (so gone with it): a new paste, the timeout
// or the end of the read drops it, which cancels what is under way and lets go of what was read.
struct PasteRead {
  explicit PasteRead(WebKitWebView* for_view) : view(for_view) {}
  ~PasteRead() {
    if (timeout != 0) g_source_remove(timeout);
    g_cancellable_cancel(cancellable.get());
    // Closing stops the clipboard's owner from sending the rest (once no read is pending).
    if (stream != nullptr) {
      g_input_stream_close_async(stream.get(), G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
    }
  }
  PasteRead(const PasteRead&) = delete;
  PasteRead& operator=(const PasteRead&) = delete;

  WebKitWebView* view;
  Owned<GCancellable> cancellable{g_cancellable_new()};
  guint timeout = 0;
  Owned<GInputStream> stream;
  std::string buffer;  // the bytes read so far from a stream
};

// What an asynchronous step holds of its read: nothing once the read is dropped. A step GDK never
// finishes keeps only this.
using Ticket = std::weak_ptr<PasteRead>;
using Held = std::shared_ptr<PasteRead>;

void set_read(WebKitWebView* view, Held read) {
  g_object_set_data_full(G_OBJECT(view), READ_DATA, read ? new Held(std::move(read)) : nullptr,
                         [](gpointer held) { delete static_cast<Held*>(held); });
}

// Drops `read` if it is still its view's paste.
void drop(const PasteRead& read) {
  const auto* held = static_cast<Held*>(g_object_get_data(G_OBJECT(read.view), READ_DATA));
  if (held != nullptr && held->get() == &read) set_read(read.view, nullptr);
}

gboolean on_timeout(gpointer data) {
  auto& read = *static_cast<PasteRead*>(data);
  read.timeout = 0;
  drop(read);
  return G_SOURCE_REMOVE;
}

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

// Hands the page what was read, and ends the read.
void finish(const PasteRead& read, std::string_view text) {
  auto prefix = text::prefix_in_units(text, PASTE_MOST_UNITS);
  hand_to_page(read.view, std::move(prefix.text), prefix.cut);
  drop(read);
}

void on_piece(GObject* source, GAsyncResult* result, gpointer data);

void read_piece(const Held& read) {
  const gsize piece = std::min({std::max(FIRST_PIECE_BYTES, read->buffer.size()), MOST_PIECE_BYTES,
                                READ_BYTES - read->buffer.size()});
  g_input_stream_read_bytes_async(read->stream.get(), piece, G_PRIORITY_DEFAULT,
                                  read->cancellable.get(), on_piece, new Ticket(read));
}

void on_piece(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
  g_autoptr(GBytes) bytes =
      g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
  const Held read = ticket->lock();
  if (read == nullptr) return;  // dropped meanwhile
  if (bytes == nullptr) {
    drop(*read);  // the transfer failed: nothing is pasted
    return;
  }
  gsize size = 0;
  const auto* piece = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  if (size == 0) {
    finish(*read, read->buffer);
    return;
  }
  read->buffer.append(piece, size);
  if (read->buffer.size() >= READ_BYTES) {
    finish(*read, read->buffer);
    return;
  }
  read_piece(read);
}

void on_clipboard_read(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
  g_autoptr(GInputStream) stream =
      gdk_clipboard_read_finish(GDK_CLIPBOARD(source), result, nullptr, nullptr);
  const Held read = ticket->lock();
  if (read == nullptr) return;
  // No text on the clipboard: a paste with nothing to paste.
  if (stream == nullptr) {
    drop(*read);
    return;
  }
  read->stream.reset(static_cast<GInputStream*>(g_steal_pointer(&stream)));
  read_piece(read);
}

void on_value_read(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
  const GValue* value = gdk_clipboard_read_value_finish(GDK_CLIPBOARD(source), result, nullptr);
  const Held read = ticket->lock();
  if (read == nullptr) return;
  if (value == nullptr) {
    drop(*read);
    return;
  }
  const char* text = g_value_get_string(value);
  finish(*read, text != nullptr ? text : "");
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
  // The paste before, if still being read, is dropped with what it holds.
  auto read = std::make_shared<PasteRead>(view);
  read->timeout = g_timeout_add_seconds(PASTE_TIMEOUT_SECONDS, on_timeout, read.get());
  set_read(view, read);
  // The program's own text is at hand whole; writing it into a stream would convert all of it.
  if (gdk_clipboard_is_local(clipboard)) {
    gdk_clipboard_read_value_async(clipboard, G_TYPE_STRING, G_PRIORITY_DEFAULT,
                                   read->cancellable.get(), on_value_read, new Ticket(read));
    return;
  }
  gdk_clipboard_read_async(clipboard, TEXT_TYPES, G_PRIORITY_DEFAULT, read->cancellable.get(),
                           on_clipboard_read, new Ticket(read));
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
