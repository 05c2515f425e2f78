#include "desktop/platform/linux/gtk_platform.hpp"

#include <cstdlib>
#include <cstring>

#include <gtk/gtk.h>
#include <unistd.h>

#include "app_identity.hpp"
#include "desktop/platform/linux/gio_notification.hpp"
#include "desktop/platform/linux/glib_main_loop.hpp"
#include "desktop/platform/linux/gtk_web_windows.hpp"
#include "desktop/platform/linux/instance_socket.hpp"
#include "desktop/platform/linux/runtime_folder.hpp"
#include "desktop/platform/linux/tray_backends.hpp"
#include "lib/autostart/platform/linux/xdg_autostart.hpp"
#include "lib/update/current_executable.hpp"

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
    bool background = false;
    std::filesystem::path autostart_entry;
    // what a click on the notification shown last does
    std::function<void()> notification_clicked;
    bool click_action_added = false;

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
    // WebDriver starts the program with --automation, the autostart entry
    // with --background; nothing else is read.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) {
            impl_->automation = true;
        } else if (argv[i] == autostart::background_flag) {
            impl_->background = true;
        }
    }
    const char* config_home = g_getenv("XDG_CONFIG_HOME");
    impl_->autostart_entry = autostart::xdg_autostart_entry_path(
        identity::identifier, config_home != nullptr ? config_home : "", g_get_home_dir());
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

// No installer asks a running copy to quit on Linux: the package manager
// replaces the program.
bool GtkPlatform::claim_instance(std::function<void()> second_launch, std::function<void()>) {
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

bool GtkPlatform::started_at_login() { return impl_->background; }

bool GtkPlatform::starts_at_login() { return autostart::xdg_autostart_enabled(impl_->autostart_entry); }

Status GtkPlatform::set_starts_at_login(bool enabled) {
    return enabled ? autostart::enable_xdg_autostart(impl_->autostart_entry, identity::identifier,
                                                     update::current_executable())
                   : autostart::disable_xdg_autostart(impl_->autostart_entry);
}

void GtkPlatform::show_notification(const notification::NotificationRequest& request,
                                    std::function<void()> clicked) {
    impl_->notification_clicked = std::move(clicked);
    if (!impl_->click_action_added) {
        impl_->click_action_added = true;
        add_notification_click_action(G_APPLICATION(impl_->gtk), [impl = impl_.get()] {
            if (impl->notification_clicked) {
                impl->notification_clicked();
            }
        });
    }
    send_notification(G_APPLICATION(impl_->gtk), request);
}

// A dialog where there is a display to show it on; standard error has it
// either way.
void GtkPlatform::show_start_failure(std::string_view message, std::string_view reason) {
    if (gdk_display_get_default() == nullptr) {
        return;
    }
    const std::string primary(message);
    const std::string secondary(reason);
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                               primary.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", secondary.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(identity::product_name).c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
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
