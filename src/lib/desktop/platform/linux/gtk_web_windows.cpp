/*
 * Hosts the program's pages in GTK windows that each hold a WebKit view. Pages are served from an
 * in-memory asset table through a custom URI scheme that adds a content security policy header.
 * Pages reach the native side through a script message handler, and replies go back as JSON text.
 * GtkWebWindows::Impl owns one View per window label: create builds them, with later views sharing
 * the first one's web process. The other window methods look a view up by label and do nothing for
 * an unknown one. attach must come before any page loads, since the focus, load and message
 * handlers call the stored listener.
 */
#include "desktop/platform/linux/gtk_web_windows.hpp"

#include <vector>

#include <webkit2/webkit2.h>

#include "app_identity.hpp"
#include "desktop/content_security_policy.hpp"
#include "desktop/link_policy.hpp"
#include "desktop/page_assets.hpp"
#include "desktop/page_bridge_script.hpp"
#include "desktop/page_guard.hpp"

namespace lumora::desktop {

// The channel name handed to page_bridge_script for every view.
extern const std::string_view gtk_bridge_channel;

namespace {

// Must match the detail "::lumora" in the signal name that create connects.
constexpr const char* message_handler_name = "lumora";

// GDK gives monitor geometry in logical pixels; multiplying by the integer scale gives device
// pixels. For example, a 1920x1080 monitor at (0,0) with scale 2 becomes 3840x2160, with scale
// 2.0.
MonitorRect physical_rect(GdkMonitor* monitor) {
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    return MonitorRect{area.x * scale, area.y * scale, area.width * scale, area.height * scale, double(scale)};
}

// Every WebKit setting the program changes, in one place.
void apply_web_settings(WebKitSettings* settings) {
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // The pages are a few hundred pixels of text and small decorations that
    // change a few times a second: painted on the CPU into shared memory they
    // cost less CPU, memory and start-up than a GL compositor (which, with
    // no GPU, runs in software on top).
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// One reply to one page call; lives and is answered on the main thread.
class PageReply {
public:
    // Takes its own references so the reply can be answered after the signal handler has returned.
    PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~PageReply() {
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }
    PageReply(const PageReply&) = delete;
    PageReply& operator=(const PageReply&) = delete;

    void send(const Reply& reply) {
        if (reply.ok()) {
            // Compact JSON (indent -1) with non-ASCII escaped; invalid UTF-8 is replaced instead
            // of throwing.
            const std::string text =
                reply.value().dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
            // The page receives the JSON as a string value and parses it itself.
            JSCValue* value = jsc_value_new_string(context_, text.c_str());
            webkit_script_message_reply_return_value(reply_, value);
            g_object_unref(value);
        } else {
            webkit_script_message_reply_return_error_message(reply_, reply.error().c_str());
        }
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

// One window and its web view per label. impl lets signal handlers that receive only the View
// reach the listener.
struct View {
    GtkWebWindows::Impl* impl;
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* web_view = nullptr;
};

}  // namespace

struct GtkWebWindows::Impl {
    GtkApplication* application;
    GtkWebWindowsOptions options;
    std::string csp;
    PageListener* listener = nullptr;
    WebKitWebContext* context = nullptr;
    std::vector<std::unique_ptr<View>> views;

    // Linear search; if labels repeat, the first view created with that label wins.
    View* find(std::string_view label) const {
        for (const auto& view : views) {
            if (view->label == label) {
                return view.get();
            }
        }
        return nullptr;
    }
};

namespace {

// Answers every request on the app scheme from the asset table. Paths that page_guard refuses, or
// that have no asset, finish with a not-found error.
void serve_page_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<GtkWebWindows::Impl*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const auto path = page_guard::served_path(uri);
    const auto asset = path ? find_page_asset(*path) : std::nullopt;
    if (!asset) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri);
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream =
        g_memory_input_stream_new_from_data(asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
    // The content type goes both on the response and among the headers, next to the CSP and
    // nosniff headers.
    webkit_uri_scheme_response_set_content_type(response, std::string(asset->content_type).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", std::string(asset->content_type).c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", impl->csp.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

Status launch_default_browser(const std::string& uri) {
    GError* error = nullptr;
    // Uses no launch context. On failure GIO's message is passed on, or a fixed text if GIO gave
    // none.
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        std::string text = error != nullptr ? error->message : "cannot open the address";
        g_clear_error(&error);
        return fail(text);
    }
    return {};
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    // Responses are left to WebKit's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // New-window requests never open a WebKit window. If page_guard returns an address (it is told
    // whether a user gesture started the request), that address goes to the default browser. The
    // request is dropped either way, and a failed browser launch is ignored.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        if (auto address = page_guard::new_window(uri, webkit_navigation_action_is_user_gesture(action))) {
            (void)launch_default_browser(*address);
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Other navigations are dropped unless page_guard allows them; returning FALSE lets WebKit
    // carry on with its default decision.
    if (!page_guard::may_navigate(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// Returning TRUE stops GTK's default destroy, so closing only hides the window.
gboolean on_close_request(GtkWidget* window, GdkEvent*, gpointer) {
    gtk_widget_hide(window);
    return TRUE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* view = static_cast<View*>(data);
    view->impl->listener->focus_changed(view->label, true);
    // FALSE lets other focus handlers run as well.
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* view = static_cast<View*>(data);
    view->impl->listener->focus_changed(view->label, false);
    return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (event == WEBKIT_LOAD_FINISHED) {
        // Read by the start-up benchmark (G_MESSAGES_DEBUG=lumora).
        g_log("lumora", G_LOG_LEVEL_DEBUG, "page loaded: %s", view->label.c_str());
    }
    // Every load start, reloads included, is reported to the listener under the view's label.
    if (event == WEBKIT_LOAD_STARTED) {
        view->impl->listener->page_started(view->label);
    }
}

// Returning TRUE keeps the reply for later. Rejected messages are answered at once. Others are
// answered when the listener calls its callback, which holds pending so it can answer after this
// handler returns.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* view = static_cast<View*>(data);
    auto pending = std::make_shared<PageReply>(reply, jsc_value_get_context(value));
    const char* current = webkit_web_view_get_uri(view->web_view);
    // The current page address is checked first; a view with no address yet is checked as an empty
    // string.
    if (Status allowed = page_guard::bridge_caller(current != nullptr ? current : ""); !allowed) {
        pending->send(std::move(allowed).take_error());
        return TRUE;
    }
    // Only string messages pass; any other JavaScript value gets an error reply.
    if (!jsc_value_is_string(value)) {
        pending->send(fail("bridge message must be JSON text"));
        return TRUE;
    }
    char* raw = jsc_value_to_string(value);
    const std::string text(raw);
    g_free(raw);
    view->impl->listener->page_message(view->label, text, [pending](const Reply& answer) { pending->send(answer); });
    return TRUE;
}

// A WebDriver session drives the existing main view instead of a new one; it gets null if that
// view has not been created.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* impl = static_cast<GtkWebWindows::Impl*>(data);
    View* main = impl->find(main_label);
    return main != nullptr ? main->web_view : nullptr;
}

// Tells the session the product name and version, then routes its view requests to the main view.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(identity::product_name).c_str());
    webkit_application_info_set_version(info, identity::version_major, identity::version_minor, identity::version_patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

}  // namespace

// Registers the app scheme on the default web context, marked secure and CORS-enabled. Automation
// is allowed on the context only when the options ask for it.
GtkWebWindows::GtkWebWindows(GtkApplication* application, GtkWebWindowsOptions options)
    : impl_(std::make_unique<Impl>()) {
    impl_->application = application;
    // Computed from options before they are moved into impl_.
    impl_->csp = content_security_policy(options.service_base_url);
    impl_->options = std::move(options);
    impl_->context = webkit_web_context_get_default();
    const std::string scheme(app_scheme);
    webkit_web_context_register_uri_scheme(impl_->context, scheme.c_str(), serve_page_asset, impl_.get(), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl_->context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    if (impl_->options.automation) {
        webkit_web_context_set_automation_allowed(impl_->context, TRUE);
        g_signal_connect(impl_->context, "automation-started", G_CALLBACK(on_automation_started), impl_.get());
    }
}

// Handlers whose data is a View are disconnected first, so no callback reaches a View while the
// windows are being destroyed.
GtkWebWindows::~GtkWebWindows() {
    for (auto& view : impl_->views) {
        g_signal_handlers_disconnect_by_data(view->window, view.get());
        g_signal_handlers_disconnect_by_data(view->web_view, view.get());
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view->web_view), view.get());
        gtk_widget_destroy(GTK_WIDGET(view->window));
    }
}

void GtkWebWindows::attach(PageListener& listener) { impl_->listener = &listener; }

void GtkWebWindows::create(const WindowDefinition& definition) {
    auto owned = std::make_unique<View>();
    View* view = owned.get();
    view->impl = impl_.get();
    view->label = std::string(definition.label);
    // The first view's web process serves the others too.
    WebKitWebView* related = impl_->views.empty() ? nullptr : impl_->views.front()->web_view;
    impl_->views.push_back(std::move(owned));

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The bridge script goes into the top frame at document start, ahead of the page's own
    // scripts.
    const std::string script = page_bridge_script(view->label, gtk_bridge_channel);
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, message_handler_name, nullptr);
    // on_script_message receives this View, so every message carries the window's label.
    g_signal_connect(content, "script-message-with-reply-received::lumora", G_CALLBACK(on_script_message), view);

    GObject* object = nullptr;
    if (related != nullptr) {
        // Related views share the first view's web context and web process.
        object = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                       content, "is-controlled-by-automation", impl_->options.automation, nullptr));
    } else {
        object = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context, "user-content-manager",
                                       content, "is-controlled-by-automation", impl_->options.automation, nullptr));
        apply_web_settings(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(object)));
    }
    // The web view holds the content manager now, so our reference is dropped.
    g_object_unref(content);
    view->web_view = WEBKIT_WEB_VIEW(object);
    // decide_policy needs no per-view data, so it is connected with null.
    g_signal_connect(view->web_view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    g_signal_connect(view->web_view, "load-changed", G_CALLBACK(on_load_changed), view);

    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    view->window = window;
    gtk_window_set_application(window, impl_->application);
    gtk_window_set_title(window, std::string(definition.title).c_str());
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_default_size(window, definition.width, definition.height);
    // Fixed by equal minimum and maximum sizes: GTK sizes a window marked
    // not resizable to its content's natural height, which for a web view
    // is the page's.
    GdkGeometry geometry{};
    geometry.min_width = geometry.max_width = definition.width;
    geometry.min_height = geometry.max_height = definition.height;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    // The view asks for the same fixed size so it fills the window.
    gtk_widget_set_size_request(GTK_WIDGET(view->web_view), definition.width, definition.height);
    if (definition.centred) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
    gtk_window_set_keep_above(window, definition.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, !definition.in_taskbar);
    gtk_window_set_skip_pager_hint(window, !definition.in_taskbar);
    // A non-focusable window neither takes focus nor is given it when mapped.
    gtk_window_set_accept_focus(window, definition.focusable);
    gtk_window_set_focus_on_map(window, definition.focusable);
    if (definition.on_all_workspaces) {
        gtk_window_stick(window);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view->web_view));
    gtk_widget_show(GTK_WIDGET(view->web_view));
    g_signal_connect(window, "delete-event", G_CALLBACK(on_close_request), nullptr);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), view);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), view);

    // Every window loads the same entry address; the injected script carries each window's label.
    webkit_web_view_load_uri(view->web_view, std::string(app_entry_uri).c_str());
    // Windows that start hidden still load their page now.
    if (definition.visible_at_start) {
        gtk_window_present(window);
    }
}

void GtkWebWindows::run_script(std::string_view label, const std::string& script) {
    // Unknown labels are ignored; the script's result and any error are discarded.
    if (View* view = impl_->find(label)) {
        webkit_web_view_evaluate_javascript(view->web_view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
    }
}

void GtkWebWindows::show(std::string_view label) {
    if (GtkWindow* shown = window(label)) {
        // Deiconify and show cover both minimised and hidden windows before present raises the
        // window.
        gtk_window_deiconify(shown);
        gtk_widget_show(GTK_WIDGET(shown));
        gtk_window_present(shown);
    }
}

void GtkWebWindows::hide(std::string_view label) {
    if (GtkWindow* hidden = window(label)) {
        gtk_widget_hide(GTK_WIDGET(hidden));
    }
}

// Starts a window-manager move with button 1 from the pointer's current root position; without a
// pointer device nothing happens.
void GtkWebWindows::start_dragging(std::string_view label) {
    GtkWindow* dragged = window(label);
    if (dragged == nullptr) {
        return;
    }
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(dragged));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) {
        return;
    }
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(dragged, 1, x, y, GDK_CURRENT_TIME);
}

Status GtkWebWindows::open_url(const std::string& url) { return launch_default_browser(url); }

// Reports sizes and monitors in device pixels. The window size is multiplied by the widget scale:
// a 360x200 window at scale 2 reports 720x400. Panel size stays unset while the window has no
// size. The window's monitor and the primary monitor stay unset when GDK reports none.
std::optional<PanelSurroundings> GtkWebWindows::surroundings(std::string_view label) {
    GtkWindow* panel = window(label);
    if (panel == nullptr) {
        return std::nullopt;
    }
    PanelSurroundings s;
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(panel));
    s.window_scale = scale;
    gint width = 0, height = 0;
    gtk_window_get_size(panel, &width, &height);
    if (width > 0 && height > 0) {
        s.panel_width = static_cast<std::uint32_t>(width * scale);
        s.panel_height = static_cast<std::uint32_t>(height * scale);
    }
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(panel));
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) {
            s.monitors.push_back(physical_rect(monitor));
        }
    }
    if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(panel))) {
        if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, surface)) {
            s.window_monitor = physical_rect(monitor);
        }
    }
    if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) {
        s.primary_monitor = physical_rect(primary);
    }
    return s;
}

void GtkWebWindows::show_inactive_at(std::string_view label, PanelPosition position) {
    GtkWindow* panel = window(label);
    if (panel == nullptr) {
        return;
    }
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(panel));
    // The position arrives in device pixels but GTK moves in logical ones, so it is divided by the
    // scale, truncating: x 1001 at scale 2 moves to 500.
    gtk_window_move(panel, position.x / scale, position.y / scale);
    // The window manager drops these when the window is withdrawn; a hidden
    // GTK window does not send them again by itself.
    gtk_window_stick(panel);
    gtk_window_set_keep_above(panel, TRUE);
    gtk_window_set_skip_taskbar_hint(panel, TRUE);
    // Shown but not presented, unlike show(), so the panel is not raised and activated.
    gtk_widget_show(GTK_WIDGET(panel));
}

// Shared lookup for the window methods; null for an unknown label.
GtkWindow* GtkWebWindows::window(std::string_view label) const {
    View* view = impl_->find(label);
    return view != nullptr ? view->window : nullptr;
}

}  // namespace lumora::desktop
