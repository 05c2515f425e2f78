#include "desktop/shell.hpp"

#include <atomic>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "desktop/bridge_message.hpp"
#include "desktop/content_security_policy.hpp"
#include "desktop/link_policy.hpp"
#include "desktop/page_assets.hpp"
#include "desktop/page_permissions.hpp"
#include "desktop/settings_store.hpp"
#include "desktop/web_engine.hpp"
#include "desktop/window_definitions.hpp"

namespace lumora::desktop {

extern const std::string_view bridge_script;

namespace {

constexpr const char* message_handler_name = "lumora";

gboolean run_task(gpointer data) {
    std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
    (*task)();
    return G_SOURCE_REMOVE;
}

std::string json_text(const nlohmann::json& value) {
    // ASCII only, so the text is also a valid script literal.
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// One reply to one page call, sent at most once, always on the main thread.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~PendingReply() {
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void send(const Reply& reply) {
        if (sent_.exchange(true)) {
            return;
        }
        if (reply.ok()) {
            const std::string text = json_text(reply.value());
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
    std::atomic<bool> sent_{false};
};

ReplySink main_thread_sink(std::shared_ptr<PendingReply> pending) {
    return [pending](Reply reply) {
        auto shared = std::make_shared<Reply>(std::move(reply));
        run_on_main_thread([pending, shared] { pending->send(*shared); });
    };
}

Result<std::string> string_arg(const nlohmann::json& args, const char* key, std::string_view name) {
    const auto found = args.find(key);
    if (found == args.end() || !found->is_string()) {
        return fail("invalid args `" + std::string(key) + "` for `" + std::string(name) + "`: expected a string");
    }
    return found->get<std::string>();
}

}  // namespace

void run_on_main_thread(std::function<void()> task) {
    g_main_context_invoke(nullptr, run_task, new std::function<void()>(std::move(task)));
}

struct View {
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* web_view = nullptr;
    bool page_ready = false;
    std::vector<std::string> pending_scripts;
};

struct Shell::Impl {
    Shell* shell = nullptr;
    GtkApplication* application = nullptr;
    ShellOptions options;
    ShellHooks hooks;
    SettingsStore store;
    std::string csp;
    WebKitWebContext* context = nullptr;
    std::vector<std::unique_ptr<View>> views;
    int exit_code = 0;
    bool restart = false;

    Impl(GtkApplication* app, ShellOptions opts, ShellHooks h)
        : application(app), options(std::move(opts)), hooks(std::move(h)), store(options.data_folder),
          csp(content_security_policy(options.service_base_url)) {}

    View* find(std::string_view label) {
        for (auto& view : views) {
            if (view->label == label) {
                return view.get();
            }
        }
        return nullptr;
    }

    void create_context();
    View* create_view(const WindowDefinition& definition, WebKitWebView* related);
    void deliver(View& view, std::string script);
    void handle_message(View& view, JSCValue* value, WebKitScriptMessageReply* reply);
    void run_service(View& view, const std::string& name, const nlohmann::json& args, ReplySink reply);
    void start_dragging(View& view);
};

namespace {

void serve_page_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<Shell::Impl*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const auto asset = is_app_uri(uri) ? find_page_asset(webkit_uri_scheme_request_get_path(request)) : std::nullopt;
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

void open_in_default_browser(const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        g_clear_error(&error);
    }
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // target="_blank": the default browser, for web, mail and phone addresses only.
        if (opens_in_default_browser(uri) && webkit_navigation_action_is_user_gesture(action)) {
            open_in_default_browser(uri);
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (!is_app_uri(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

gboolean on_close_request(GtkWidget* window, GdkEvent*, gpointer) {
    gtk_widget_hide(window);
    return TRUE;
}

struct FocusRoute {
    Shell* shell;
    std::string label;
};

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* route = static_cast<FocusRoute*>(data);
    route->shell->emit_to(route->label, "window-focus", nullptr);
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* route = static_cast<FocusRoute*>(data);
    route->shell->emit_to(route->label, "window-blur", nullptr);
    return FALSE;
}

struct MessageRoute {
    Shell::Impl* impl;
    View* view;
};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* route = static_cast<MessageRoute*>(data);
    if (event == WEBKIT_LOAD_FINISHED) {
        // Read by the start-up benchmark (G_MESSAGES_DEBUG=lumora).
        g_log("lumora", G_LOG_LEVEL_DEBUG, "page loaded: %s", route->view->label.c_str());
    }
    if (event == WEBKIT_LOAD_STARTED) {
        // A new document has no listeners until it says so again.
        route->view->page_ready = false;
        if (route->impl->hooks.page_started) {
            route->impl->hooks.page_started(route->view->label);
        }
    }
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* route = static_cast<MessageRoute*>(data);
    route->impl->handle_message(*route->view, value, reply);
    return TRUE;
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* impl = static_cast<Shell::Impl*>(data);
    View* main = impl->find(main_label);
    return main != nullptr ? main->web_view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Lumora");
    webkit_application_info_set_version(info, 0, 1, 5);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

}  // namespace

void Shell::Impl::create_context() {
    context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, std::string(app_scheme).c_str(), serve_page_asset, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(app_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(app_scheme).c_str());
    if (options.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    }
}

View* Shell::Impl::create_view(const WindowDefinition& definition, WebKitWebView* related) {
    auto owned = std::make_unique<View>();
    View* view = owned.get();
    view->label = std::string(definition.label);
    views.push_back(std::move(owned));

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string script =
        "const windowLabel = " + json_text(view->label) + ";\n" + std::string(bridge_script);
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, message_handler_name, nullptr);
    g_signal_connect_data(content, "script-message-with-reply-received::lumora", G_CALLBACK(on_script_message),
                          new MessageRoute{this, view},
                          [](gpointer data, GClosure*) { delete static_cast<MessageRoute*>(data); },
                          GConnectFlags(0));

    GObject* object = nullptr;
    if (related != nullptr) {
        // Shares the main view's web process.
        object = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                       content, "is-controlled-by-automation", options.automation, nullptr));
    } else {
        object = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "is-controlled-by-automation", options.automation, nullptr));
        configure_web_view_settings(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(object)));
    }
    g_object_unref(content);
    view->web_view = WEBKIT_WEB_VIEW(object);
    g_signal_connect(view->web_view, "decide-policy", G_CALLBACK(decide_policy), this);
    g_signal_connect_data(view->web_view, "load-changed", G_CALLBACK(on_load_changed), new MessageRoute{this, view},
                          [](gpointer data, GClosure*) { delete static_cast<MessageRoute*>(data); },
                          GConnectFlags(0));

    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    view->window = window;
    gtk_window_set_application(window, application);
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
    gtk_widget_set_size_request(GTK_WIDGET(view->web_view), definition.width, definition.height);
    if (definition.centred) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
    gtk_window_set_keep_above(window, definition.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, !definition.in_taskbar);
    gtk_window_set_skip_pager_hint(window, !definition.in_taskbar);
    gtk_window_set_accept_focus(window, definition.focusable);
    gtk_window_set_focus_on_map(window, definition.focusable);
    if (definition.on_all_workspaces) {
        gtk_window_stick(window);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view->web_view));
    gtk_widget_show(GTK_WIDGET(view->web_view));
    g_signal_connect(window, "delete-event", G_CALLBACK(on_close_request), nullptr);
    auto* route = new FocusRoute{shell, view->label};
    g_signal_connect_data(window, "focus-in-event", G_CALLBACK(on_focus_in), route,
                          [](gpointer data, GClosure*) { delete static_cast<FocusRoute*>(data); }, GConnectFlags(0));
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), route);

    webkit_web_view_load_uri(view->web_view, std::string(app_entry_uri).c_str());
    if (definition.visible_at_start) {
        gtk_window_present(window);
    }
    return view;
}

void Shell::Impl::deliver(View& view, std::string script) {
    if (!view.page_ready) {
        view.pending_scripts.push_back(std::move(script));
        return;
    }
    webkit_web_view_evaluate_javascript(view.web_view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
}

void Shell::Impl::handle_message(View& view, JSCValue* value, WebKitScriptMessageReply* reply) {
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    // Only the app's own page may reach the native side.
    const char* current = webkit_web_view_get_uri(view.web_view);
    if (current == nullptr || !is_app_uri(current)) {
        pending->send(fail("the bridge answers the app's own page only"));
        return;
    }
    if (!jsc_value_is_string(value)) {
        pending->send(fail("bridge message must be JSON text"));
        return;
    }
    char* raw = jsc_value_to_string(value);
    auto message = parse_bridge_message(raw);
    g_free(raw);
    if (!message) {
        pending->send(std::move(message).take_error());
        return;
    }
    ReplySink sink = main_thread_sink(pending);
    if (hooks.handles_command && hooks.handles_command(message->name)) {
        hooks.run_command(message->name, message->args, view.label, std::move(sink));
        return;
    }
    if (!is_permitted_service(message->name)) {
        sink(fail("`" + message->name + "` is not allowed"));
        return;
    }
    run_service(view, message->name, message->args, std::move(sink));
}

void Shell::Impl::run_service(View& view, const std::string& name, const nlohmann::json& args, ReplySink reply) {
    using ordered = nlohmann::ordered_json;
    if (name == "bridge.ready") {
        view.page_ready = true;
        std::vector<std::string> scripts = std::move(view.pending_scripts);
        view.pending_scripts.clear();
        for (std::string& script : scripts) {
            deliver(view, std::move(script));
        }
        return reply(ordered(nullptr));
    }
    if (name.starts_with("store.")) {
        auto path = string_arg(args, "path", name);
        if (!path) {
            return reply(std::move(path).take_error());
        }
        if (name == "store.load") {
            Status loaded = store.load(*path);
            return reply(loaded ? Reply(ordered(nullptr)) : Reply(std::move(loaded).take_error()));
        }
        auto key = string_arg(args, "key", name);
        if (!key) {
            return reply(std::move(key).take_error());
        }
        if (name == "store.get") {
            auto value = store.get(*path, *key);
            return reply(value ? Reply(ordered(*value)) : Reply(std::move(value).take_error()));
        }
        Status changed = fail("unknown store operation");
        if (name == "store.set") {
            const auto value = args.find("value");
            changed = store.set(*path, *key, value == args.end() ? nlohmann::json(nullptr) : *value);
        } else if (name == "store.delete") {
            changed = store.remove(*path, *key);
        }
        return reply(changed ? Reply(ordered(nullptr)) : Reply(std::move(changed).take_error()));
    }
    if (name == "opener.open_url") {
        auto url = string_arg(args, "url", name);
        if (!url) {
            return reply(std::move(url).take_error());
        }
        if (!opener_may_open(*url)) {
            return reply(fail("only http and https addresses can be opened"));
        }
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url->c_str(), nullptr, &error)) {
            std::string text = error != nullptr ? error->message : "cannot open the address";
            g_clear_error(&error);
            return reply(fail(text));
        }
        return reply(ordered(nullptr));
    }
    if (name == "process.exit") {
        const auto code = args.find("code");
        const int exit_code_value = code != args.end() && code->is_number_integer() ? code->get<int>() : 0;
        reply(ordered(nullptr));
        shell->exit(exit_code_value);
        return;
    }
    if (name == "process.restart") {
        reply(ordered(nullptr));
        restart = true;
        shell->exit(0);
        return;
    }
    if (name == "updater.download_and_install") {
        const auto rid = args.find("rid");
        if (rid == args.end() || !rid->is_number_integer()) {
            return reply(fail("invalid args `rid` for `" + name + "`: expected an integer"));
        }
        if (!hooks.download_and_install) {
            return reply(fail("updates are not available"));
        }
        std::thread([install = hooks.download_and_install, label = view.label, id = rid->get<std::int64_t>(),
                     reply = std::move(reply)] {
            Status installed = install(label, id);
            reply(installed ? Reply(ordered(nullptr)) : Reply(std::move(installed).take_error()));
        }).detach();
        return;
    }
    if (name == "window.hide") {
        gtk_widget_hide(GTK_WIDGET(view.window));
        return reply(ordered(nullptr));
    }
    if (name == "window.start_dragging") {
        start_dragging(view);
        return reply(ordered(nullptr));
    }
    reply(fail("`" + name + "` is not allowed"));
}

void Shell::Impl::start_dragging(View& view) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(view.window));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) {
        return;
    }
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(view.window, 1, x, y, GDK_CURRENT_TIME);
}

Shell::Shell(GtkApplication* application, ShellOptions options, ShellHooks hooks)
    : impl_(std::make_unique<Impl>(application, std::move(options), std::move(hooks))) {
    impl_->shell = this;
    impl_->create_context();
}

Shell::~Shell() {
    for (auto& view : impl_->views) {
        gtk_widget_destroy(GTK_WIDGET(view->window));
    }
}

void Shell::create_windows() {
    WebKitWebView* main_view = nullptr;
    for (const WindowDefinition& definition : window_definitions) {
        View* view = impl_->create_view(definition, main_view);
        if (main_view == nullptr) {
            main_view = view->web_view;
        }
    }
}

void Shell::show_main_window() {
    run_on_main_thread([this] {
        hide_tray_panel();
        GtkWindow* main = window(main_label);
        if (main == nullptr) {
            return;
        }
        gtk_window_deiconify(main);
        gtk_widget_show(GTK_WIDGET(main));
        gtk_window_present(main);
    });
}

void Shell::hide_tray_panel() {
    run_on_main_thread([this] {
        if (GtkWindow* panel = window(tray_panel_label)) {
            gtk_widget_hide(GTK_WIDGET(panel));
        }
    });
}

void Shell::emit(std::string_view event, const nlohmann::json& payload) {
    const std::string script = "window.__LUMORA_DELIVER__ && window.__LUMORA_DELIVER__(" +
                               json_text(std::string(event)) + ", " + json_text(payload) + ");";
    run_on_main_thread([this, script] {
        for (auto& view : impl_->views) {
            impl_->deliver(*view, script);
        }
    });
}

void Shell::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
    const std::string script = "window.__LUMORA_DELIVER__ && window.__LUMORA_DELIVER__(" +
                               json_text(std::string(event)) + ", " + json_text(payload) + ");";
    run_on_main_thread([this, script, target = std::string(label)] {
        if (View* view = impl_->find(target)) {
            impl_->deliver(*view, script);
        }
    });
}

GtkWindow* Shell::window(std::string_view label) const {
    View* view = impl_->find(label);
    return view != nullptr ? view->window : nullptr;
}

void Shell::exit(int code) {
    impl_->exit_code = code;
    run_on_main_thread([this] { g_application_quit(G_APPLICATION(impl_->application)); });
}

int Shell::exit_code() const { return impl_->exit_code; }

bool Shell::restart_requested() const { return impl_->restart; }

}  // namespace lumora::desktop
