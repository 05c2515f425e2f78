// A StatusNotifierWatcher for the tests: owns the watcher's name on the
// session bus, says a host is present, and prints each item that registers
// ("item <sender> <service>"), so a test can reach the item and its menu.
#include <cstdio>

#include <gio/gio.h>

namespace {

// Declares only what a client calls or reads; no signals are declared, so a registration is never
// announced on the bus.
const char* const introspection = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

void on_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer) {
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        const char* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        // Prints the caller's unique bus name along with the service string it passed, so a test
        // can address the item's connection.
        std::printf("item %s %s\n", sender, service);
        std::fflush(stdout);
    }
    // Every method, host registration included, gets an empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char* property, GError**, gpointer) {
    // Always reports a host, so a registering item sees a tray as present.
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) {
        return g_variant_new_boolean(TRUE);
    }
    if (g_strcmp0(property, "ProtocolVersion") == 0) {
        return g_variant_new_int32(0);
    }
    // Any other property, including RegisteredStatusNotifierItems, is an empty list: registered
    // items are printed but not tracked.
    return g_variant_new_strv(nullptr, 0);
}

// There is no setter, so the properties are read-only.
const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};

void on_bus(GDBusConnection* bus, const char*, gpointer data) {
    auto* info = static_cast<GDBusNodeInfo*>(data);
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, nullptr, nullptr,
                                      nullptr);
}

// Printed once the watcher's name is owned, so a test can start its item only after this line.
void on_name(GDBusConnection*, const char*, gpointer) {
    std::printf("ready\n");
    std::fflush(stdout);
}

}  // namespace

int main() {
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(introspection, nullptr);
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                   nullptr, info, nullptr);
    // Runs until the process is stopped from outside.
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
