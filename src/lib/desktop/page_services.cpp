/*
 * Builds the table of shell services the page can call. Each entry pairs a name with a handler
 * that first decodes its arguments by the contract entry, then acts on one of the parts and
 * answers through the reply sink. Every handler but the updater's replies before returning; the
 * updater hands its work to the background worker and replies from there.
 */
#include "desktop/page_services.hpp"

#include "desktop/link_policy.hpp"
#include "desktop/page_permissions.hpp"
#include "dispatch/call_arguments.hpp"

namespace lumora::desktop {
namespace {

using ordered = nlohmann::ordered_json;
using dispatch::CallArguments;

// Turns a bare outcome into a reply: success becomes JSON null, and failure becomes its error.
Reply done(Status status) { return status ? Reply(ordered(nullptr)) : Reply(std::move(status).take_error()); }

using Body = std::function<void(const std::string& label, const CallArguments& args, ReplySink reply)>;

// The service's handler: its arguments decoded by its contract entry first.
CallTable::value_type service(std::string_view name, Body body) {
    // Looked up once, when the table is built, not on each call.
    const bridge_contract::Call* call = find_call(name);
    return {std::string(name), [call, body = std::move(body)](const std::string& label, const nlohmann::json& args,
                                                             ReplySink reply) {
                auto decoded = CallArguments::decode(*call, args);
                // A decoding error goes back as the reply, and the body never runs.
                if (!decoded) return reply(std::move(decoded).take_error());
                body(label, *decoded, std::move(reply));
            }};
}

}  // namespace

// The parts are captured by reference, so they must outlive the returned table; notify is copied
// into its handler.
CallTable page_services(const ServiceParts& parts) {
    Shell& shell = parts.shell;
    WebWindows& windows = parts.windows;
    SettingsStore& store = parts.store;
    Updates& updates = parts.updates;
    dispatch::BackgroundWork& work = parts.work;
    auto notify = parts.notify;
    return {
        service("bridge.ready",
                [&shell](const std::string& label, const CallArguments&, ReplySink reply) {
                    // The label is the calling window's, so each page reports its own readiness.
                    shell.page_ready(label);
                    reply(ordered(nullptr));
                }),
        service("store.load",
                [&store](const std::string&, const CallArguments& args, ReplySink reply) {
                    reply(done(store.load(args.string("path"))));
                }),
        service("store.get",
                [&store](const std::string&, const CallArguments& args, ReplySink reply) {
                    auto value = store.get(args.string("path"), args.string("key"));
                    // The stored value is the reply itself, and an error from the store goes back
                    // as it is.
                    reply(value ? Reply(ordered(*value)) : Reply(std::move(value).take_error()));
                }),
        service("store.set",
                [&store](const std::string&, const CallArguments& args, ReplySink reply) {
                    reply(done(store.set(args.string("path"), args.string("key"), args.any("value"))));
                }),
        service("store.delete",
                [&store](const std::string&, const CallArguments& args, ReplySink reply) {
                    reply(done(store.remove(args.string("path"), args.string("key"))));
                }),
        service("opener.open_url",
                [&windows](const std::string&, const CallArguments& args, ReplySink reply) {
                    const std::string& url = args.string("url");
                    // Refused here before the windows are asked, so only addresses the opener
                    // policy allows reach open_url.
                    if (!opener_may_open(url)) return reply(fail("only http and https addresses can be opened"));
                    reply(done(windows.open_url(url)));
                }),
        // The page's quit always ends the program with 0, whatever code it names.
        service("process.exit",
                [&shell](const std::string&, const CallArguments&, ReplySink reply) {
                    // The answer is handed over before exit() is called.
                    reply(ordered(nullptr));
                    shell.exit(0);
                }),
        service("process.restart",
                [&shell](const std::string&, const CallArguments&, ReplySink reply) {
                    reply(ordered(nullptr));
                    shell.restart();
                }),
        // Off the main thread: it waits on the network.
        service("updater.download_and_install",
                [&updates, &work](const std::string& label, const CallArguments& args, ReplySink reply) {
                    // The label, rid and sink are copied or moved into the job because the handler
                    // returns before the job runs.
                    work.run([&updates, label, rid = args.integer("rid"), reply = std::move(reply)] {
                        reply(done(updates.download_and_install(label, rid)));
                    });
                }),
        service("window.hide",
                [&windows](const std::string& label, const CallArguments&, ReplySink reply) {
                    // Acts on the caller's own window, named by its label; the page names no
                    // target.
                    windows.hide(label);
                    reply(ordered(nullptr));
                }),
        service("window.start_dragging",
                [&windows](const std::string& label, const CallArguments&, ReplySink reply) {
                    windows.start_dragging(label);
                    reply(ordered(nullptr));
                }),
        service("notification.show",
                [notify](const std::string&, const CallArguments& args, ReplySink reply) {
                    // The text goes through notification_request's checks, and a rejected request
                    // is the reply.
                    auto request = notification::notification_request(nlohmann::json{{"text", args.string("text")}});
                    if (!request) return reply(std::move(request).take_error());
                    // Without a notifier the call still answers null and shows nothing.
                    if (notify) notify(*request);
                    reply(ordered(nullptr));
                }),
    };
}

}  // namespace lumora::desktop
