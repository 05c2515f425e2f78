// Asks the running program, one call after another over one session-bus
// connection, for its application's actions (org.gtk.Actions.List, which it
// answers on its main thread) for SECONDS, and prints each answer's time in
// milliseconds, one a line.
//   desktop_main_thread_probe SECONDS
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <gio/gio.h>

int main(int argc, char** argv) {
    using clock = std::chrono::steady_clock;
    const std::chrono::duration<double> length(argc > 1 ? std::atof(argv[1]) : 8.0);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        std::fprintf(stderr, "session bus: %s\n", error->message);
        return 1;
    }
    const auto start = clock::now();
    while (clock::now() - start < length) {
        const auto asked = clock::now();
        GVariant* reply = g_dbus_connection_call_sync(bus, "com.lumora.desktop", "/com/lumora/desktop",
                                                      "org.gtk.Actions", "List", nullptr, G_VARIANT_TYPE("(as)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 60000, nullptr, &error);
        if (reply == nullptr) {
            std::fprintf(stderr, "org.gtk.Actions.List: %s\n", error->message);
            return 1;
        }
        g_variant_unref(reply);
        std::printf("%.2f\n", std::chrono::duration<double, std::milli>(clock::now() - asked).count());
        std::fflush(stdout);
    }
    g_object_unref(bus);
    return 0;
}
