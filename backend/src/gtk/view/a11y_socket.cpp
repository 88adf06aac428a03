// The program's own accessibility socket for GTK older than 4.14 (see a11y_socket.hpp).
//
// After every committed and every finished load a worker looks on the bus for what to join, with
// blocking calls on the program's own connection: GTK's connection (the one of this process that is
// not ours), the node of the window titled as ours and its child, the web view; and the page's
// root, published by a web process of ours (a descendant: in the engine's sandbox, the bus proxy in
// front of it). The main loop then serves the socket with that parent and child, and calls Embedded
// on the root. A reload in the same process finds the same root; a new web process, a new one; a
// root whose connection leaves the bus is dropped at once.
//
// The engine's sandbox proxy lets no registry broadcast through to the web process, so it knows
// only the event listeners that were registered when it started. A screen reader started later
// would get no event from the page; when the first listener comes after such a start, the page is
// loaded again in a new web process, which asks the registry afresh.
//
// A page that comes back after its web process ended abnormally takes its focus before a screen
// reader can place the new page in the window; the reader keeps the ended page's focus and says
// nothing more. Once the new page is joined, the focus is moved into it again, so that the reader
// hears of it from the new page.
#define G_LOG_DOMAIN "Tessan"

#include "gtk/view/a11y_socket.hpp"

#include <unistd.h>

#include <charconv>
#include <clocale>
#include <memory>
#include <utility>

#include "gtk/app/config.hpp"
#include "gtk/owned.hpp"

namespace tessan::gtk {
namespace {

constexpr unsigned SOCKET_MAJOR = 4;
constexpr unsigned SOCKET_MINOR = 14;

constexpr const char* SOCKET_PATH = "/app/tessan/Client/a11y/page_socket";
constexpr const char* BRIDGE_KEY = "tessan-a11y-socket";

constexpr const char* DBUS_NAME = "org.freedesktop.DBus";
constexpr const char* DBUS_PATH = "/org/freedesktop/DBus";
constexpr const char* A11Y_BUS_NAME = "org.a11y.Bus";
constexpr const char* A11Y_BUS_PATH = "/org/a11y/bus";
constexpr const char* REGISTRY_NAME = "org.a11y.atspi.Registry";
constexpr const char* REGISTRY_PATH = "/org/a11y/atspi/registry";
constexpr const char* APP_ROOT_PATH = "/org/a11y/atspi/accessible/root";
constexpr const char* WEB_ROOTS_PATH = "/org/a11y/webkit/accessible";
constexpr const char* ACCESSIBLE = "org.a11y.atspi.Accessible";
constexpr const char* SOCKET = "org.a11y.atspi.Socket";

// A bus answer that does not come within this long is taken as none.
constexpr int CALL_TIMEOUT_MS = 3000;
// A screen reader registers its listeners one after the other; the page is loaded again once
// they have stopped coming for this long, so that the new web process sees them all.
constexpr guint LISTENERS_SETTLED_MS = 500;

// AT-SPI's filler role and the states of a shown, enabled node.
constexpr guint32 ROLE_FILLER = 20;
constexpr guint32 STATE_ENABLED = 8;
constexpr guint32 STATE_SENSITIVE = 24;
constexpr guint32 STATE_SHOWING = 25;
constexpr guint32 STATE_VISIBLE = 30;

constexpr const char* SOCKET_INTERFACE_XML = R"xml(<node>
  <interface name="org.a11y.atspi.Accessible">
    <property name="Name" type="s" access="read"/>
    <property name="Description" type="s" access="read"/>
    <property name="Parent" type="(so)" access="read"/>
    <property name="ChildCount" type="i" access="read"/>
    <property name="Locale" type="s" access="read"/>
    <property name="AccessibleId" type="s" access="read"/>
    <method name="GetChildAtIndex"><arg direction="in" type="i"/><arg direction="out" type="(so)"/></method>
    <method name="GetChildren"><arg direction="out" type="a(so)"/></method>
    <method name="GetIndexInParent"><arg direction="out" type="i"/></method>
    <method name="GetRelationSet"><arg direction="out" type="a(ua(so))"/></method>
    <method name="GetRole"><arg direction="out" type="u"/></method>
    <method name="GetRoleName"><arg direction="out" type="s"/></method>
    <method name="GetLocalizedRoleName"><arg direction="out" type="s"/></method>
    <method name="GetState"><arg direction="out" type="au"/></method>
    <method name="GetAttributes"><arg direction="out" type="a{ss}"/></method>
    <method name="GetApplication"><arg direction="out" type="(so)"/></method>
    <method name="GetInterfaces"><arg direction="out" type="as"/></method>
  </interface>
</node>)xml";

// What a look on the bus found: where the socket goes and what it holds. Empty names where that
// part was not found.
struct Found {
  std::string gtk_name;
  std::string parent_path;
  std::string web_name;
  std::string root_path;
  // The event listeners registered with the registry at the time of the look.
  Listeners listeners = Listeners::unknown;
};

// ---- The look on the bus (worker thread) -------------------------------------------------------

GVariant* call(GDBusConnection* connection, const char* name, const char* path,
               const char* interface, const char* method, GVariant* args, const char* reply) {
  return g_dbus_connection_call_sync(connection, name, path, interface, method, args,
                                     G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                     CALL_TIMEOUT_MS, nullptr, nullptr);
}

std::optional<long> parent_of_process(long pid) {
  g_autofree char* file = g_strdup_printf("/proc/%ld/stat", pid);
  g_autofree char* text = nullptr;
  if (!g_file_get_contents(file, &text, nullptr, nullptr)) return std::nullopt;
  return parent_process(text);
}

std::optional<long> process_of(GDBusConnection* connection, const std::string& name) {
  g_autoptr(GVariant) reply =
      call(connection, DBUS_NAME, DBUS_PATH, DBUS_NAME, "GetConnectionUnixProcessID",
           g_variant_new("(s)", name.c_str()), "(u)");
  if (reply == nullptr) return std::nullopt;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  return static_cast<long>(pid);
}

std::vector<std::pair<std::string, std::string>> children_of(GDBusConnection* connection,
                                                             const std::string& name,
                                                             const char* path) {
  std::vector<std::pair<std::string, std::string>> children;
  g_autoptr(GVariant) reply =
      call(connection, name.c_str(), path, ACCESSIBLE, "GetChildren", nullptr, "(a(so))");
  if (reply == nullptr) return children;
  g_autoptr(GVariantIter) iter = nullptr;
  g_variant_get(reply, "(a(so))", &iter);
  const char* child_name = nullptr;
  const char* child_path = nullptr;
  while (g_variant_iter_next(iter, "(&s&o)", &child_name, &child_path)) {
    children.emplace_back(child_name, child_path);
  }
  return children;
}

std::string name_of(GDBusConnection* connection, const std::string& name, const std::string& path) {
  g_autoptr(GVariant) reply =
      call(connection, name.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
           g_variant_new("(ss)", ACCESSIBLE, "Name"), "(v)");
  if (reply == nullptr) return {};
  g_autoptr(GVariant) value = nullptr;
  g_variant_get(reply, "(v)", &value);
  return g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr)
                                                            : "";
}

// The web view's node in GTK's tree: the only child of the window titled as ours (the window
// itself when it has no child).
std::string view_node(GDBusConnection* connection, const std::string& gtk_name) {
  for (const auto& [name, frame] : children_of(connection, gtk_name, APP_ROOT_PATH)) {
    if (name != gtk_name || name_of(connection, name, frame) != WINDOW_TITLE) continue;
    auto inside = children_of(connection, name, frame.c_str());
    return inside.empty() || inside.front().first != gtk_name ? frame : inside.front().second;
  }
  return {};
}

// The page root a connection publishes, if any.
std::string page_root(GDBusConnection* connection, const std::string& name) {
  g_autoptr(GVariant) reply =
      call(connection, name.c_str(), WEB_ROOTS_PATH, "org.freedesktop.DBus.Introspectable",
           "Introspect", nullptr, "(s)");
  if (reply == nullptr) return {};
  const char* xml = nullptr;
  g_variant_get(reply, "(&s)", &xml);
  g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(xml, nullptr);
  if (node == nullptr || node->nodes == nullptr || node->nodes[0] == nullptr) return {};
  const char* child = node->nodes[0]->path;
  if (child == nullptr || child[0] == '\0') return {};
  return child[0] == '/' ? std::string(child) : std::string(WEB_ROOTS_PATH) + "/" + child;
}

Listeners registered_listeners(GDBusConnection* connection) {
  g_autoptr(GVariant) reply = call(connection, REGISTRY_NAME, REGISTRY_PATH, REGISTRY_NAME,
                                   "GetRegisteredEvents", nullptr, "(a(ss))");
  return listeners_in(reply);
}

Found look(GDBusConnection* connection) {
  Found found;
  g_autoptr(GVariant) reply =
      call(connection, DBUS_NAME, DBUS_PATH, DBUS_NAME, "ListNames", nullptr, "(as)");
  if (reply == nullptr) return found;
  const std::string ours = g_dbus_connection_get_unique_name(connection);
  const long self = static_cast<long>(getpid());
  std::vector<std::string> web;
  g_autoptr(GVariantIter) iter = nullptr;
  g_variant_get(reply, "(as)", &iter);
  const char* name = nullptr;
  while (g_variant_iter_next(iter, "&s", &name)) {
    if (name[0] != ':' || ours == name) continue;
    const auto pid = process_of(connection, name);
    if (!pid) continue;
    if (*pid == self) {
      if (found.gtk_name.empty()) found.gtk_name = name;
    } else if (descends_from(*pid, self, parent_of_process)) {
      web.emplace_back(name);
    }
  }
  if (!found.gtk_name.empty()) found.parent_path = view_node(connection, found.gtk_name);
  // The newest web process first: an older one may be on its way out.
  while (auto newest = newest_bus_name(web)) {
    std::erase(web, *newest);
    found.root_path = page_root(connection, *newest);
    if (!found.root_path.empty()) {
      found.web_name = *newest;
      break;
    }
  }
  found.listeners = registered_listeners(connection);
  return found;
}

// The worker's task: the connection (made on the first look) and what was found.
struct LookTask {
  GDBusConnection* connection = nullptr;  // owned
  Found found;
};

void free_look_task(gpointer data) {
  auto* task = static_cast<LookTask*>(data);
  g_clear_object(&task->connection);
  delete task;
}

GDBusConnection* connect_at(const char* address) {
  return g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// Where GTK finds the bus: the variable that names it, else the session bus's launcher.
GDBusConnection* connect_to_a11y_bus() {
  if (const char* named = g_getenv("AT_SPI_BUS_ADDRESS"); named != nullptr && named[0] != '\0') {
    return connect_at(named);
  }
  g_autoptr(GDBusConnection) session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (session == nullptr) return nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      session, A11Y_BUS_NAME, A11Y_BUS_PATH, A11Y_BUS_NAME, "GetAddress", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, CALL_TIMEOUT_MS, nullptr, nullptr);
  if (reply == nullptr) return nullptr;
  const char* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  if (address == nullptr || address[0] == '\0') return nullptr;
  return connect_at(address);
}

void run_look(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* look_task = static_cast<LookTask*>(data);
  if (look_task->connection == nullptr) look_task->connection = connect_to_a11y_bus();
  if (look_task->connection != nullptr) look_task->found = look(look_task->connection);
  g_task_return_boolean(task, look_task->connection != nullptr);
}

// ---- The socket (main loop) --------------------------------------------------------------------

class Bridge : public std::enable_shared_from_this<Bridge> {
 public:
  explicit Bridge(WebKitWebView* view) : view_(view) {}
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  ~Bridge();

  // Looks on the bus again, after the one under way if there is one.
  void look_again();
  // The view's web process ended; `abnormally` unless the program ended it.
  void on_web_process_ended(bool abnormally);

 private:
  static void on_looked(GObject*, GAsyncResult* result, gpointer data);
  void take(LookTask& task);
  void start_serving();
  void embed(const Found& found);
  void drop_child();
  void on_name_gone(const char* name);
  void on_listener_registered();
  void reload_in_new_process();
  void move_focus_into_page();
  static void on_embedded(GObject* connection, GAsyncResult* result, gpointer data);

  static void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* args, GDBusMethodInvocation* invocation, gpointer data);
  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*,
                               const char* property, GError** error, gpointer data);
  GVariant* child_reference() const;

  WebKitWebView* view_;  // the bridge goes with the view
  Owned<GDBusConnection> connection_;
  bool unavailable_ = false;  // no accessibility bus: nothing more is tried
  bool looking_ = false;
  bool look_pending_ = false;
  guint object_id_ = 0;
  guint name_watch_ = 0;
  guint listener_watch_ = 0;
  guint reload_timer_ = 0;
  // The embedded child, and the listeners its web process knew of when it started.
  Found current_;
  Listeners web_listeners_ = Listeners::unknown;
  // Whether the web process ended abnormally since a page was last joined loaded.
  bool after_abnormal_end_ = false;
};

// What the answer to an Embedded call is to be followed by.
struct EmbedReply {
  std::weak_ptr<Bridge> bridge;
};

Bridge::~Bridge() {
  if (reload_timer_ != 0) g_source_remove(reload_timer_);
  if (connection_ == nullptr) return;
  if (object_id_ != 0) g_dbus_connection_unregister_object(connection_.get(), object_id_);
  if (name_watch_ != 0) g_dbus_connection_signal_unsubscribe(connection_.get(), name_watch_);
  if (listener_watch_ != 0)
    g_dbus_connection_signal_unsubscribe(connection_.get(), listener_watch_);
  g_dbus_connection_close(connection_.get(), nullptr, nullptr, nullptr);
}

void Bridge::look_again() {
  if (unavailable_) return;
  if (looking_) {
    look_pending_ = true;
    return;
  }
  looking_ = true;
  auto* data = new LookTask;
  if (connection_ != nullptr) data->connection = G_DBUS_CONNECTION(g_object_ref(connection_.get()));
  // The task holds a weak handle: a bridge gone with its view takes no answer.
  g_autoptr(GTask) task =
      g_task_new(nullptr, nullptr, on_looked, new std::weak_ptr<Bridge>(weak_from_this()));
  g_task_set_task_data(task, data, free_look_task);
  g_task_run_in_thread(task, run_look);
}

void Bridge::on_looked(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::weak_ptr<Bridge>> handle(static_cast<std::weak_ptr<Bridge>*>(data));
  auto bridge = handle->lock();
  if (!bridge) return;
  bridge->looking_ = false;
  auto* task = static_cast<LookTask*>(g_task_get_task_data(G_TASK(result)));
  if (!g_task_propagate_boolean(G_TASK(result), nullptr)) {
    bridge->unavailable_ = true;
    return;
  }
  bridge->take(*task);
  if (std::exchange(bridge->look_pending_, false)) bridge->look_again();
}

void Bridge::take(LookTask& task) {
  if (connection_ == nullptr) {
    connection_.reset(G_DBUS_CONNECTION(g_object_ref(task.connection)));
    start_serving();
  }
  const Found& found = task.found;
  if (found.gtk_name.empty() || found.parent_path.empty() || found.web_name.empty()) return;
  embed(found);
}

void Bridge::start_serving() {
  static GDBusNodeInfo* const info = g_dbus_node_info_new_for_xml(SOCKET_INTERFACE_XML, nullptr);
  static const GDBusInterfaceVTable vtable{on_method, on_property, nullptr, {}};
  object_id_ = g_dbus_connection_register_object(
      connection_.get(), SOCKET_PATH, info->interfaces[0], &vtable, this, nullptr, nullptr);
  name_watch_ = g_dbus_connection_signal_subscribe(
      connection_.get(), DBUS_NAME, DBUS_NAME, "NameOwnerChanged", DBUS_PATH, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* args,
          gpointer self) {
        const char* name = nullptr;
        const char* old_owner = nullptr;
        const char* new_owner = nullptr;
        g_variant_get(args, "(&s&s&s)", &name, &old_owner, &new_owner);
        if (new_owner[0] == '\0') static_cast<Bridge*>(self)->on_name_gone(name);
      },
      this, nullptr);
  listener_watch_ = g_dbus_connection_signal_subscribe(
      connection_.get(), REGISTRY_NAME, REGISTRY_NAME, "EventListenerRegistered", REGISTRY_PATH,
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
          gpointer self) { static_cast<Bridge*>(self)->on_listener_registered(); },
      this, nullptr);
}

void Bridge::embed(const Found& found) {
  const bool new_process = found.web_name != current_.web_name;
  auto* reply = new EmbedReply{weak_from_this()};
  if (new_process) web_listeners_ = found.listeners;
  current_ = found;
  // Told again after every load, which costs nothing: the root keeps the last parent it was told.
  g_dbus_connection_call(connection_.get(), current_.web_name.c_str(), current_.root_path.c_str(),
                         SOCKET, "Embedded", g_variant_new("(s)", SOCKET_PATH), nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, CALL_TIMEOUT_MS, nullptr, on_embedded,
                         reply);
}

void Bridge::on_embedded(GObject* connection, GAsyncResult* result, gpointer data) {
  std::unique_ptr<EmbedReply> reply(static_cast<EmbedReply*>(data));
  g_autoptr(GVariant) answer =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, nullptr);
  auto bridge = reply->bridge.lock();
  if (answer == nullptr || !bridge) return;
  // The root now answers with its parent: the page's focus, moved now, reaches the reader whole.
  // A page still loading (joined as its load was committed) is refocused once it has loaded.
  const bool loaded = !webkit_web_view_is_loading(bridge->view_);
  if (refocus_after_embed(loaded, bridge->after_abnormal_end_,
                          gtk_widget_has_focus(GTK_WIDGET(bridge->view_)))) {
    bridge->move_focus_into_page();
  }
  if (loaded) bridge->after_abnormal_end_ = false;
}

void Bridge::on_web_process_ended(bool abnormally) {
  if (abnormally) after_abnormal_end_ = true;
}

// The view gives up the focus and takes it again, as when the window first showed: the page
// moves its focus as on that first time, and tells the screen reader of it.
void Bridge::move_focus_into_page() {
  GtkWidget* page = GTK_WIDGET(view_);
  GtkRoot* root = gtk_widget_get_root(page);
  if (root == nullptr || !GTK_IS_WINDOW(root)) return;
  gtk_window_set_focus(GTK_WINDOW(root), nullptr);
  gtk_widget_grab_focus(page);
}

// No children-changed event is sent for the socket, on its own or the child's going: a screen
// reader that takes one keeps the page's root in its cache without a parent, and so every event
// of the page as coming from no application.
void Bridge::drop_child() { current_ = Found{}; }

void Bridge::on_name_gone(const char* name) {
  if (!current_.web_name.empty() && current_.web_name == name) drop_child();
}

void Bridge::on_listener_registered() {
  if (!reload_for_new_listener(web_listeners_) || current_.web_name.empty()) return;
  if (reload_timer_ != 0) g_source_remove(reload_timer_);
  reload_timer_ = g_timeout_add_once(
      LISTENERS_SETTLED_MS,
      [](gpointer self) {
        auto* bridge = static_cast<Bridge*>(self);
        bridge->reload_timer_ = 0;
        bridge->reload_in_new_process();
      },
      this);
}

void Bridge::reload_in_new_process() {
  if (!reload_for_new_listener(web_listeners_) || current_.web_name.empty()) return;
  web_listeners_ = Listeners::some;
  g_message("a screen reader started after the page; loading the page again so that it is read");
  webkit_web_view_terminate_web_process(view_);
  webkit_web_view_load_uri(view_, START_URL);
}

GVariant* Bridge::child_reference() const {
  return g_variant_new("(so)", current_.web_name.c_str(), current_.root_path.c_str());
}

void Bridge::on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                       GVariant* args, GDBusMethodInvocation* invocation, gpointer data) {
  auto* bridge = static_cast<Bridge*>(data);
  const std::string_view name = method;
  const bool has_child = !bridge->current_.web_name.empty();
  const char* own_name = g_dbus_connection_get_unique_name(bridge->connection_.get());
  const char* gtk_name =
      bridge->current_.gtk_name.empty() ? own_name : bridge->current_.gtk_name.c_str();
  GVariant* reply = nullptr;
  if (name == "GetChildAtIndex") {
    gint32 index = -1;
    g_variant_get(args, "(i)", &index);
    reply = g_variant_new("(@(so))", index == 0 && has_child
                                         ? bridge->child_reference()
                                         : g_variant_new("(so)", own_name, "/org/a11y/atspi/null"));
  } else if (name == "GetChildren") {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("a(so)"));
    if (has_child) g_variant_builder_add_value(&children, bridge->child_reference());
    reply = g_variant_new("(a(so))", &children);
  } else if (name == "GetIndexInParent") {
    // The view's only child, though GTK's node for it cannot list it.
    reply = g_variant_new("(i)", 0);
  } else if (name == "GetRelationSet") {
    reply =
        g_variant_new("(@a(ua(so)))", g_variant_new_array(G_VARIANT_TYPE("(ua(so))"), nullptr, 0));
  } else if (name == "GetRole") {
    reply = g_variant_new("(u)", ROLE_FILLER);
  } else if (name == "GetRoleName" || name == "GetLocalizedRoleName") {
    reply = g_variant_new("(s)", "filler");
  } else if (name == "GetState") {
    const guint64 states = (guint64{1} << STATE_ENABLED) | (guint64{1} << STATE_SENSITIVE) |
                           (guint64{1} << STATE_SHOWING) | (guint64{1} << STATE_VISIBLE);
    GVariantBuilder words;
    g_variant_builder_init(&words, G_VARIANT_TYPE("au"));
    g_variant_builder_add(&words, "u", static_cast<guint32>(states & 0xffffffffU));
    g_variant_builder_add(&words, "u", static_cast<guint32>(states >> 32U));
    reply = g_variant_new("(au)", &words);
  } else if (name == "GetAttributes") {
    reply = g_variant_new("(@a{ss})", g_variant_new_array(G_VARIANT_TYPE("{ss}"), nullptr, 0));
  } else if (name == "GetApplication") {
    reply = g_variant_new("((so))", gtk_name, APP_ROOT_PATH);
  } else if (name == "GetInterfaces") {
    const char* interfaces[] = {ACCESSIBLE};
    reply = g_variant_new("(@as)", g_variant_new_strv(interfaces, 1));
  }
  if (reply == nullptr) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no method %s", method);
    return;
  }
  g_dbus_method_invocation_return_value(invocation, reply);
}

GVariant* Bridge::on_property(GDBusConnection*, const char*, const char*, const char*,
                              const char* property, GError** error, gpointer data) {
  auto* bridge = static_cast<Bridge*>(data);
  const std::string_view name = property;
  if (name == "Name" || name == "Description" || name == "AccessibleId") {
    return g_variant_new_string("");
  }
  if (name == "Locale") return g_variant_new_string(setlocale(LC_MESSAGES, nullptr));
  if (name == "ChildCount") return g_variant_new_int32(bridge->current_.web_name.empty() ? 0 : 1);
  if (name == "Parent") {
    const Found& at = bridge->current_;
    if (at.gtk_name.empty()) {
      return g_variant_new("(so)", g_dbus_connection_get_unique_name(bridge->connection_.get()),
                           "/org/a11y/atspi/null");
    }
    return g_variant_new("(so)", at.gtk_name.c_str(), at.parent_path.c_str());
  }
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

std::shared_ptr<Bridge>* bridge_of(WebKitWebView* view) {
  return static_cast<std::shared_ptr<Bridge>*>(g_object_get_data(G_OBJECT(view), BRIDGE_KEY));
}

// Looked for once the load is committed, so that the root is joined, in most cases, before the
// page's first events reach a screen reader: one that takes an event of the root while it has no
// parent keeps it so, and places every later event of the page in no application. And again when
// the load has finished, for a root that came late.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED) return;
  if (auto* bridge = bridge_of(view); bridge != nullptr) (*bridge)->look_again();
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
  if (auto* bridge = bridge_of(view); bridge != nullptr) {
    (*bridge)->on_web_process_ended(reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API);
  }
}

}  // namespace

bool needs_own_a11y_socket(unsigned major, unsigned minor) {
  return major < SOCKET_MAJOR || (major == SOCKET_MAJOR && minor < SOCKET_MINOR);
}

Listeners listeners_in(GVariant* reply) {
  if (reply == nullptr || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(a(ss))"))) {
    return Listeners::unknown;
  }
  g_autoptr(GVariant) events = g_variant_get_child_value(reply, 0);
  return g_variant_n_children(events) > 0 ? Listeners::some : Listeners::none;
}

bool reload_for_new_listener(Listeners at_web_start) { return at_web_start == Listeners::none; }

bool refocus_after_embed(bool page_loaded, bool after_abnormal_end, bool view_focused) {
  return page_loaded && after_abnormal_end && view_focused;
}

std::optional<long> parent_process(std::string_view stat) {
  // "pid (command) state ppid ...": the command may hold spaces and parentheses of its own.
  const auto close = stat.rfind(')');
  if (close == std::string_view::npos || close + 4 >= stat.size()) return std::nullopt;
  std::string_view rest = stat.substr(close + 1);
  if (rest.size() < 4 || rest[0] != ' ' || rest[2] != ' ') return std::nullopt;
  rest.remove_prefix(3);
  long parent = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), parent);
  if (error != std::errc{} || end == rest.data() ||
      (end != rest.data() + rest.size() && *end != ' ')) {
    return std::nullopt;
  }
  return parent;
}

bool descends_from(long pid, long ancestor,
                   const std::function<std::optional<long>(long)>& parent_of) {
  // Process ids only ever point to older processes, but a reused id could make a ring.
  constexpr int MAX_DEPTH = 64;
  for (int depth = 0; depth < MAX_DEPTH && pid > 1; depth++) {
    const auto parent = parent_of(pid);
    if (!parent) return false;
    if (*parent == ancestor) return true;
    pid = *parent;
  }
  return false;
}

std::optional<std::string> newest_bus_name(const std::vector<std::string>& names) {
  // ":<a>.<b>": the bus numbers its connections in order.
  const auto serial = [](const std::string& name) -> std::optional<std::pair<long, long>> {
    const auto dot = name.find('.');
    if (name.size() < 4 || name[0] != ':' || dot == std::string::npos) return std::nullopt;
    long major = 0;
    long minor = 0;
    const char* begin = name.data();
    const char* end = begin + name.size();
    auto first = std::from_chars(begin + 1, begin + dot, major);
    auto second = std::from_chars(begin + dot + 1, end, minor);
    if (first.ptr != begin + dot || second.ptr != end || first.ec != std::errc{} ||
        second.ec != std::errc{}) {
      return std::nullopt;
    }
    return std::pair{major, minor};
  };
  std::optional<std::string> newest;
  std::optional<std::pair<long, long>> newest_serial;
  for (const auto& name : names) {
    const auto at = serial(name);
    if (at && (!newest_serial || *at > *newest_serial)) {
      newest = name;
      newest_serial = at;
    }
  }
  return newest;
}

void join_page_accessibility(WebKitWebView* view) {
  if (!needs_own_a11y_socket(gtk_get_major_version(), gtk_get_minor_version())) return;
  auto* bridge = new std::shared_ptr<Bridge>(std::make_shared<Bridge>(view));
  g_object_set_data_full(G_OBJECT(view), BRIDGE_KEY, bridge,
                         [](gpointer data) { delete static_cast<std::shared_ptr<Bridge>*>(data); });
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
}

}  // namespace tessan::gtk
