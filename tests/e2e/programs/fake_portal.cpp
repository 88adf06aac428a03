// tessan-fake-portal: a desktop settings portal for the end-to-end tests, on the session bus the
// environment names. It owns org.freedesktop.portal.Desktop, answers ReadOne and Read for the
// colour scheme, and takes commands on standard input, one a line, answering each with a line on
// standard output once the bus has taken what it sent:
//   set N          the scheme becomes N and SettingChanged tells of it
//   flood COUNT    COUNT changes as fast as the bus takes them, 1 and 2 in turn, ending on 2
//   forge PID COUNT  COUNT changes to 2 from the portal, each followed by a forged one to 1: sent
//                  from another connection, one that does not own the portal's name, straight to
//                  the process PID (no match rule stops that)
// It prints "ready" once it owns the name.
#include <gio/gio.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr const char* NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SETTINGS = "org.freedesktop.portal.Settings";
constexpr const char* APPEARANCE = "org.freedesktop.appearance";
constexpr const char* KEY = "color-scheme";

constexpr const char* INTERFACE_XML = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/></method>
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

std::atomic<guint32> scheme{0};  // read on the serving thread

void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  const char* space = nullptr;
  const char* key = nullptr;
  g_variant_get(parameters, "(&s&s)", &space, &key);
  if (g_strcmp0(space, APPEARANCE) != 0 || g_strcmp0(key, KEY) != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "no such setting");
    return;
  }
  GVariant* value = g_variant_new_uint32(scheme.load());
  // Read answers the value inside one more variant.
  if (g_strcmp0(method, "Read") == 0) value = g_variant_new_variant(value);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

GVariant* on_property(GDBusConnection*, const char*, const char*, const char*, const char*,
                      GError**, gpointer) {
  return g_variant_new_uint32(2);
}

GDBusMessage* setting_changed(guint32 value, const char* destination) {
  GDBusMessage* message = g_dbus_message_new_signal(PATH, SETTINGS, "SettingChanged");
  g_dbus_message_set_body(message,
                          g_variant_new("(ssv)", APPEARANCE, KEY, g_variant_new_uint32(value)));
  if (destination != nullptr) g_dbus_message_set_destination(message, destination);
  return message;
}

void emit(GDBusConnection* bus, guint32 value) {
  scheme = value;
  g_autoptr(GDBusMessage) message = setting_changed(value, nullptr);
  g_dbus_connection_send_message(bus, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
}

// The unique name of the connection process `pid` holds on the bus, or empty.
std::string name_of_process(GDBusConnection* bus, guint32 pid) {
  g_autoptr(GVariant) names = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
      nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (names == nullptr) return "";
  g_autoptr(GVariantIter) iter = nullptr;
  g_variant_get(names, "(as)", &iter);
  const char* name = nullptr;
  while (g_variant_iter_next(iter, "&s", &name)) {
    if (name[0] != ':') continue;
    g_autoptr(GVariant) owner = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    guint32 found = 0;
    if (owner != nullptr) g_variant_get(owner, "(u)", &found);
    if (found == pid) return name;
  }
  return "";
}

bool forge(GDBusConnection* bus, guint32 pid, unsigned long count) {
  g_autofree char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (address == nullptr) return false;
  g_autoptr(GDBusConnection) other = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (other == nullptr) return false;
  const std::string target = name_of_process(other, pid);
  if (target.empty()) return false;
  for (unsigned long i = 0; i < count; ++i) {
    emit(bus, 2);
    g_autoptr(GDBusMessage) message = setting_changed(1, target.c_str());
    g_dbus_connection_send_message(other, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                   nullptr);
    // Each in turn: the bus takes them in the order sent.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_dbus_connection_flush_sync(other, nullptr, nullptr);
  }
  return true;
}

}  // namespace

int main() {
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) {
    std::fprintf(stderr, "tessan-fake-portal: no session bus\n");
    return 1;
  }
  g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(INTERFACE_XML, nullptr);
  const GDBusInterfaceVTable vtable = {on_call, on_property, nullptr, {}};
  g_dbus_connection_register_object(bus, PATH, node->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  g_autoptr(GVariant) owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", NAME, 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  guint32 reply = 0;
  if (owned != nullptr) g_variant_get(owned, "(u)", &reply);
  if (reply != 1 /* primary owner */) {
    std::fprintf(stderr, "tessan-fake-portal: could not own %s\n", NAME);
    return 1;
  }
  // The bus connection answers method calls on its own thread's loop: run one beside stdin.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GThread* serving = g_thread_new(
      "portal",
      [](gpointer data) -> gpointer {
        g_main_loop_run(static_cast<GMainLoop*>(data));
        return nullptr;
      },
      loop);
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    bool done = true;
    if (command == "set") {
      guint32 value = 0;
      words >> value;
      emit(bus, value);
    } else if (command == "flood") {
      unsigned long count = 0;
      words >> count;
      for (unsigned long i = 0; i < count; ++i) {
        emit(bus, i % 2 == count % 2 ? 1 : 2);
        // Keeps what waits to be written bounded: the bus takes them as fast as it can.
        if (i % 1000 == 999) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      }
    } else if (command == "forge") {
      guint32 pid = 0;
      unsigned long count = 0;
      words >> pid >> count;
      done = forge(bus, pid, count);
    } else {
      done = false;
    }
    done = done && g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    std::cout << (done ? "done" : "failed") << std::endl;
  }
  g_main_loop_quit(loop);
  g_thread_join(serving);
  g_main_loop_unref(loop);
  return 0;
}
