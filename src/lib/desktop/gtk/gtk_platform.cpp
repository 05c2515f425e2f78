#include "desktop/gtk/gtk_platform.hpp"

#include <cstdlib>
#include <cstring>

#include <gtk/gtk.h>
#include <unistd.h>

#include "app_identity.hpp"
#include "desktop/gtk/glib_main_loop.hpp"
#include "desktop/gtk/gtk_web_windows.hpp"
#include "desktop/gtk/instance_socket.hpp"
#include "desktop/gtk/runtime_folder.hpp"
#include "desktop/gtk/tray_backends.hpp"

namespace lumora::desktop {

struct GtkPlatform::Impl {
    char** argv = nullptr;
    bool automation = false;
    GlibMainLoop loop;
    GtkApplication* gtk = nullptr;
    std::unique_ptr<InstanceSocket> instance;
    std::function<void()> started;
    std::function<void()> second_launch;
    bool running = false;

    static void on_activate(GApplication* application, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        if (impl->running) {
            // A later launch handed over to this copy.
            if (impl->second_launch) {
                impl->second_launch();
            }
            return;
        }
        impl->running = true;
        // Windows are only ever hidden; the process ends by an explicit quit.
        g_application_hold(application);
        impl->started();
    }
};

namespace {

bool session_bus_reachable() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) {
        return false;
    }
    g_object_unref(bus);
    return true;
}

}  // namespace

GtkPlatform::GtkPlatform(int argc, char** argv) : impl_(std::make_unique<Impl>()) {
    impl_->argv = argv;
    // Only WebDriver starts the program with this; nothing else is read.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) {
            impl_->automation = true;
        }
    }
    // Same window class whatever the file is called.
    g_set_prgname("lumora");
    // Through XWayland on a Wayland desktop: Wayland gives a client no
    // screen coordinates, so the hover panel could not be placed beside the
    // tray icon, and XEmbed tray hosts are X11 only. Native Wayland when
    // there is no X server at all.
    gdk_set_allowed_backends("x11,wayland");
    // Pages are painted on the CPU into shared memory (see apply_web_settings),
    // so WebKit's DMA-BUF renderer is never used; not setting it up saves
    // about 8 MiB across the program and its web process. Set before any
    // thread starts, inherited by the web process; a value of the user's wins.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

GtkPlatform::~GtkPlatform() {
    impl_->instance.reset();
    g_clear_object(&impl_->gtk);
}

bool GtkPlatform::claim_instance(std::function<void()> second_launch) {
    impl_->second_launch = std::move(second_launch);
    const std::string identifier(identity::identifier);
    if (session_bus_reachable()) {
        impl_->gtk = gtk_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
        if (g_application_register(G_APPLICATION(impl_->gtk), nullptr, nullptr) &&
            g_application_get_is_remote(G_APPLICATION(impl_->gtk))) {
            // Sends the activation to the running copy and waits until it left.
            g_application_run(G_APPLICATION(impl_->gtk), 1, impl_->argv);
            return false;
        }
        return true;
    }
    impl_->gtk = gtk_application_new(identifier.c_str(), G_APPLICATION_NON_UNIQUE);
    if (auto folder = private_runtime_folder()) {
        impl_->instance = InstanceSocket::claim_or_hand_over(*folder / "instance.sock", [this] {
            if (impl_->second_launch) {
                impl_->second_launch();
            }
        });
        if (!impl_->instance) {
            return false;
        }
    }
    return true;
}

int GtkPlatform::run(std::function<void()> started) {
    impl_->started = std::move(started);
    g_signal_connect(impl_->gtk, "activate", G_CALLBACK(Impl::on_activate), impl_.get());
    return g_application_run(G_APPLICATION(impl_->gtk), 1, impl_->argv);
}

void GtkPlatform::quit() { g_application_quit(G_APPLICATION(impl_->gtk)); }

MainLoop& GtkPlatform::main_loop() { return impl_->loop; }

std::unique_ptr<WebWindows> GtkPlatform::create_windows(const WebWindowsOptions& options) {
    return std::make_unique<GtkWebWindows>(impl_->gtk,
                                           GtkWebWindowsOptions{options.service_base_url, impl_->automation});
}

Result<std::unique_ptr<Tray>> GtkPlatform::create_tray(std::string_view icon_png, TrayEvents events) {
    return create_gtk_tray(icon_png, std::move(events));
}

std::filesystem::path GtkPlatform::data_folder() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    if (data_home != nullptr && data_home[0] == '/') {
        base = data_home;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home != nullptr ? home : "/tmp") / ".local" / "share";
    }
    return base / identity::identifier;
}

void GtkPlatform::relaunch(const std::filesystem::path& installed) {
    // After an update /proc/self/exe still names the replaced file; the
    // program (or AppImage) path now holds the new version.
    const std::string program = installed.empty() ? std::string("/proc/self/exe") : installed.string();
    impl_->instance.reset();
    g_clear_object(&impl_->gtk);
    execv(program.c_str(), impl_->argv);
}

}  // namespace lumora::desktop
