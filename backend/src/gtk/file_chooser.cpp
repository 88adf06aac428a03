// The desktop's file chooser for the page's file inputs. The engine's request says only whether
// several files may be chosen and which types the input lists; the page says which input it is,
// since it knows the texts of its language. What the page answers goes into a dialog of the
// program's own and no further, and is checked for its shape: a title, a filter name, name endings
// of letters and digits, and types of the form "kind/name".
#define G_LOG_DOMAIN "Tessan"

#include "gtk/file_chooser.hpp"

#include <gtk/gtk.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.hpp"

namespace tessan::gtk {
namespace {

// Runs in the page's world; answers what the page wants the chooser to show, or null.
constexpr const char* ASK_PAGE =
    "const ask = window.tessanChooser;"
    "return typeof ask === 'function' ? ask() : null;";
// Longer texts are the page's fault; the dialog is shown without them.
constexpr std::size_t MOST_TEXT = 200;
constexpr std::size_t MOST_PATTERNS = 8;

// What the page asked for; empty where it said nothing usable.
struct Wanted {
  std::string title;
  std::string filter;
  std::vector<std::string> suffixes;
  std::vector<std::string> types;
};

// A chooser under way: the engine's request, held until answered, and the dialog.
struct Choosing {
  WebKitFileChooserRequest* request = nullptr;
  GtkFileChooserNative* dialog = nullptr;
};

// The folder the last choice came from; the home folder until a choice is made.
GFile*& last_folder() {
  static GFile* folder = nullptr;
  return folder;
}

std::string string_property(JSCValue* object, const char* name) {
  g_autoptr(JSCValue) value = jsc_value_object_get_property(object, name);
  if (!jsc_value_is_string(value)) return {};
  g_autofree char* text = jsc_value_to_string(value);
  std::string result = text != nullptr ? text : "";
  return result.size() <= MOST_TEXT ? result : std::string();
}

constexpr bool is_alnum(char c) { return ascii::is_alpha(c) || ascii::is_digit(c); }

bool is_suffix(std::string_view text) {
  if (text.empty() || text.size() > 16) return false;
  for (char c : text) {
    if (!is_alnum(c)) return false;
  }
  return true;
}

bool is_type(std::string_view text) {
  const auto slash = text.find('/');
  if (text.size() > 64 || slash == std::string_view::npos || slash == 0 ||
      slash + 1 == text.size()) {
    return false;
  }
  for (char c : text) {
    if (!is_alnum(c) && c != '/' && c != '-' && c != '+' && c != '.') return false;
  }
  return true;
}

std::vector<std::string> list_property(JSCValue* object, const char* name,
                                       bool (*usable)(std::string_view)) {
  std::vector<std::string> items;
  g_autoptr(JSCValue) list = jsc_value_object_get_property(object, name);
  if (!jsc_value_is_array(list)) return items;
  g_autoptr(JSCValue) length_value = jsc_value_object_get_property(list, "length");
  const auto length = static_cast<guint>(jsc_value_to_int32(length_value));
  for (guint at = 0; at < length && at < MOST_PATTERNS; ++at) {
    g_autoptr(JSCValue) item = jsc_value_object_get_property_at_index(list, at);
    if (!jsc_value_is_string(item)) continue;
    g_autofree char* text = jsc_value_to_string(item);
    if (text != nullptr && usable(text)) items.emplace_back(text);
  }
  return items;
}

Wanted read_wanted(JSCValue* answer) {
  Wanted wanted;
  if (answer == nullptr || !jsc_value_is_object(answer)) return wanted;
  wanted.title = string_property(answer, "title");
  wanted.filter = string_property(answer, "filter");
  wanted.suffixes = list_property(answer, "suffixes", is_suffix);
  wanted.types = list_property(answer, "types", is_type);
  return wanted;
}

// The page's filter when it named one with something to let through, else the engine's own.
GtkFileFilter* make_filter(const Wanted& wanted, WebKitFileChooserRequest* request) {
  if (wanted.filter.empty() || (wanted.suffixes.empty() && wanted.types.empty())) {
    GtkFileFilter* engine = webkit_file_chooser_request_get_mime_types_filter(request);
    return engine != nullptr ? GTK_FILE_FILTER(g_object_ref(engine)) : nullptr;
  }
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, wanted.filter.c_str());
  // Endings match in any letter case, as the page's own check does.
  for (const std::string& suffix : wanted.suffixes)
    gtk_file_filter_add_suffix(filter, suffix.c_str());
  for (const std::string& type : wanted.types) gtk_file_filter_add_mime_type(filter, type.c_str());
  return filter;
}

void remember_folder(GFile* chosen) {
  GFile* parent = g_file_get_parent(chosen);
  if (parent == nullptr) return;
  GFile*& folder = last_folder();
  g_clear_object(&folder);
  folder = parent;
}

void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* choosing = static_cast<Choosing*>(data);
  g_autoptr(GPtrArray) paths = g_ptr_array_new_with_free_func(g_free);
  if (response == GTK_RESPONSE_ACCEPT) {
    g_autoptr(GListModel) files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
    const guint count = g_list_model_get_n_items(files);
    for (guint at = 0; at < count; ++at) {
      g_autoptr(GFile) file = G_FILE(g_list_model_get_item(files, at));
      char* path = g_file_get_path(file);
      if (path == nullptr) continue;  // not a local file: the page reads only those
      if (paths->len == 0) remember_folder(file);
      g_ptr_array_add(paths, path);
    }
  }
  if (paths->len > 0) {
    g_ptr_array_add(paths, nullptr);
    webkit_file_chooser_request_select_files(choosing->request,
                                             reinterpret_cast<const char* const*>(paths->pdata));
  } else {
    webkit_file_chooser_request_cancel(choosing->request);
  }
  g_object_unref(choosing->request);
  g_object_unref(choosing->dialog);
  delete choosing;
}

void open_chooser(WebKitWebView* view, Choosing* choosing, const Wanted& wanted) {
  auto* parent = GTK_WINDOW(gtk_widget_get_ancestor(GTK_WIDGET(view), GTK_TYPE_WINDOW));
  choosing->dialog =
      gtk_file_chooser_native_new(wanted.title.empty() ? nullptr : wanted.title.c_str(), parent,
                                  GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(choosing->dialog), TRUE);
  auto* chooser = GTK_FILE_CHOOSER(choosing->dialog);
  gtk_file_chooser_set_select_multiple(
      chooser, webkit_file_chooser_request_get_select_multiple(choosing->request));
  if (g_autoptr(GtkFileFilter) filter = make_filter(wanted, choosing->request)) {
    gtk_file_chooser_add_filter(chooser, filter);
    gtk_file_chooser_set_filter(chooser, filter);
  }
  g_autoptr(GFile) home = g_file_new_for_path(g_get_home_dir());
  GFile* folder = last_folder() != nullptr ? last_folder() : home;
  gtk_file_chooser_set_current_folder(chooser, folder, nullptr);
  g_signal_connect(choosing->dialog, "response", G_CALLBACK(on_response), choosing);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(choosing->dialog));
}

void on_page_answer(GObject* source, GAsyncResult* result, gpointer data) {
  auto* choosing = static_cast<Choosing*>(data);
  auto* view = WEBKIT_WEB_VIEW(source);
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) answer =
      webkit_web_view_call_async_javascript_function_finish(view, result, &error);
  open_chooser(view, choosing, read_wanted(answer));
}

gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  auto* choosing = new Choosing{WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request))};
  webkit_web_view_call_async_javascript_function(view, ASK_PAGE, -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_page_answer, choosing);
  return TRUE;
}

}  // namespace

void take_file_choosers(WebKitWebView* view) {
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), nullptr);
}

}  // namespace tessan::gtk
