// An org.freedesktop.Notifications server for the tests: prints each
// notification as one JSON line ("notify {...}": id, app name, summary, body,
// desktop-entry hint) and, for a line "click <id>" on its input, sends
// ActionInvoked(id, "default") as a click on the notification would.
#include <cstdio>
#include <string>

#include <gio/gio.h>

namespace {

// Notify's arguments are listed in the order that on_call unpacks them with its format string, so
// the two have to change together.
const char* const introspection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg name="app_name" type="s" direction="in"/><arg name="replaces_id" type="u" direction="in"/>
      <arg name="app_icon" type="s" direction="in"/><arg name="summary" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/><arg name="actions" type="as" direction="in"/>
      <arg name="hints" type="a{sv}" direction="in"/><arg name="expire_timeout" type="i" direction="in"/>
      <arg name="id" type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg name="id" type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg name="capabilities" type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg name="name" type="s" direction="out"/><arg name="vendor" type="s" direction="out"/>
      <arg name="version" type="s" direction="out"/><arg name="spec_version" type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg name="id" type="u"/><arg name="action_key" type="s"/></signal>
    <signal name="NotificationClosed"><arg name="id" type="u"/><arg name="reason" type="u"/></signal>
  </interface>
</node>)";

// Set once the bus is acquired; until then on_input ignores clicks.
GDBusConnection* connection = nullptr;
// Counter for new ids, so the first new notification gets 1.
guint32 last_id = 0;

// UTF-8 passes through; quotes, backslashes and control characters are escaped.
std::string json_string(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += *c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += *c;
        }
    }
    return out + "\"";
}

void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer) {
    if (g_strcmp0(method, "Notify") == 0) {
        const char *app_name, *icon, *summary, *body;
        guint32 replaces = 0;
        GVariant* actions = nullptr;
        GVariant* hints = nullptr;
        gint32 timeout = 0;
        // The &s strings are borrowed from parameters, while @as and @a{sv} hand out new
        // references, which are released after printing.
        g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app_name, &replaces, &icon, &summary, &body, &actions,
                      &hints, &timeout);
        // When the hint is absent, entry stays empty and prints as "".
        const char* entry = "";
        g_variant_lookup(hints, "desktop-entry", "&s", &entry);
        // A nonzero replaces_id is reused; otherwise a new id is taken. For example, two new
        // notifications get 1 and 2, and a replacement of 1 prints 1 again.
        const guint32 id = replaces != 0 ? replaces : ++last_id;
        std::printf("notify {\"id\":%u,\"appName\":%s,\"summary\":%s,\"body\":%s,\"desktopEntry\":%s}\n", id,
                    json_string(app_name).c_str(), json_string(summary).c_str(), json_string(body).c_str(),
                    json_string(entry).c_str());
        // Flushing lets a test reading the pipe see each line as soon as it is printed.
        std::fflush(stdout);
        g_variant_unref(actions);
        g_variant_unref(hints);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else if (g_strcmp0(method, "GetCapabilities") == 0) {
        // Announces actions and body text as the server's capabilities.
        const char* capabilities[] = {"actions", "body", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (g_strcmp0(method, "GetServerInformation") == 0) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "lumora tests", "1", "1.2"));
    } else {
        // Any other method, such as CloseNotification, gets an empty reply.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

// Only method calls are handled; the interface declares no properties.
const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};

void on_bus(GDBusConnection* bus, const char*, gpointer data) {
    connection = bus;
    // The parsed introspection arrives as user data from main, and its one interface is
    // registered.
    auto* info = static_cast<GDBusNodeInfo*>(data);
    g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", info->interfaces[0], &vtable, nullptr,
                                      nullptr, nullptr);
}

// "ready" is printed only once the name is owned, so a test can wait for it before notifying.
void on_name(GDBusConnection*, const char*, gpointer) {
    std::printf("ready\n");
    std::fflush(stdout);
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer) {
    gchar* line = nullptr;
    // At the end of input, or on a read error, the watch is removed and no more lines are read.
    if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        return G_SOURCE_REMOVE;
    }
    guint32 id = 0;
    // Lines that do not match "click <id>" are ignored.
    if (std::sscanf(line, "click %u", &id) == 1 && connection != nullptr) {
        g_dbus_connection_emit_signal(connection, nullptr, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", "ActionInvoked",
                                      g_variant_new("(us)", id, "default"), nullptr);
        // Flushing sends the signal before "clicked" is printed, so a test that sees "clicked"
        // knows the signal has gone out.
        g_dbus_connection_flush_sync(connection, nullptr, nullptr);
        std::printf("clicked %u\n", id);
        std::fflush(stdout);
    }
    g_free(line);
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(introspection, nullptr);
    // There is no name-lost callback, so if another process holds the name, "ready" is never
    // printed.
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                   nullptr, info, nullptr);
    // Watches standard input; HUP is included so that closed input wakes the watch and the read
    // fails, ending it.
    g_io_add_watch(g_io_channel_unix_new(0), GIOCondition(G_IO_IN | G_IO_HUP), on_input, nullptr);
    // The loop is never quit; the process runs until it is stopped from outside.
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
