// The yardstick for the desktop benchmark: plain GTK + WebKitGTK opening
// the same two windows (320 x 268 shown, 260 x 118 hidden) on a tiny page,
// with nothing of Lumora in it. Logs like the app when each page loaded.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

const char* const page = "<!doctype html><html><body><p>bare</p></body></html>";

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer label) {
    if (event == WEBKIT_LOAD_FINISHED) {
        g_log("lumora", G_LOG_LEVEL_DEBUG, "page loaded: %s", static_cast<const char*>(label));
    }
}

GtkWidget* open_window(GtkApplication* app, const char* label, int width, int height, bool shown) {
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    GtkWidget* view = webkit_web_view_new();
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), const_cast<char*>(label));
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show(view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
    if (shown) {
        gtk_window_present(GTK_WINDOW(window));
    }
    return window;
}

void on_activate(GtkApplication* app, gpointer) {
    open_window(app, "main", 320, 268, true);
    open_window(app, "tray-panel", 260, 118, false);
}

}  // namespace

int main(int argc, char** argv) {
    GtkApplication* app = gtk_application_new("com.lumora.bare", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
    const int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return status;
}
