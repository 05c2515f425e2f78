/*
 * Puts GIO notifications behind one application action. add_notification_click_action registers
 * that action with a callback held on the heap. send_notification posts each notification under
 * one fixed id, with that action as its default, so a click on any notification runs the same
 * callback.
 */
#include "desktop/platform/linux/gio_notification.hpp"

#include <string>

namespace lumora::desktop {
namespace {

constexpr const char* click_action = "show-main-window";
constexpr const char* notification_id = "usage";

void on_activate(GSimpleAction*, GVariant*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }

}  // namespace

void add_notification_click_action(GApplication* app, std::function<void()> on_click) {
    GSimpleAction* action = g_simple_action_new(click_action, nullptr);
    // The closure's destroy notifier deletes the heap copy of the callback when this handler is
    // disconnected or the action is finalized.
    g_signal_connect_data(action, "activate", G_CALLBACK(on_activate), new std::function<void()>(std::move(on_click)),
                          [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
                          GConnectFlags(0));
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
    // The action map takes its own reference, so dropping ours keeps the action alive inside the
    // application.
    g_object_unref(action);
}

void send_notification(GApplication* app, const notification::NotificationRequest& request) {
    GNotification* notification = g_notification_new(request.text.c_str());
    g_notification_set_default_action(notification, (std::string("app.") + click_action).c_str());
    g_application_send_notification(app, notification_id, notification);
    g_object_unref(notification);
}

}  // namespace lumora::desktop
