/*
 * Builds the table that maps each bridge call name to a body that reads its arguments from the
 * call input and acts on the shell, windows, settings store, updater, configuration engine or
 * Codex restart. Each body turns its outcome into a reply: null or a status object on success, the
 * error text otherwise. The bodies hold references to the parts' objects but their own copies of
 * the notify and check functions, so only the objects must outlive the table. The background check
 * starts only after a configuration call that succeeded.
 */
#include "desktop/bridge_calls.hpp"

#include "codex_config/config_operations.hpp"
#include "desktop/link_policy.hpp"
#include "lib/restart/restart.hpp"

namespace lumora::desktop {
namespace {

using dispatch::CallInput;
using dispatch::Reply;
using ordered = nlohmann::ordered_json;

// A status without an error resolves the page's promise with null; an error becomes the reply that
// rejects it.
Reply done(Status status) { return status ? Reply(ordered(nullptr)) : Reply(std::move(status).take_error()); }

// Every configuration call replies with the engine's status object, serialized by to_json, or
// passes the engine's error through.
Reply status_reply(Result<codex_config::CodexConfigStatus> status) {
    if (!status) return std::move(status).take_error();
    return codex_config::to_json(*status);
}

// A configuration written is checked with the user's Codex, in the
// background: the reply does not wait for it.
Reply checked(Reply reply, const CallParts::CodexCheck& check) {
    // A failed write starts no check, and neither does a platform that set no start function.
    if (reply && check.start) check.start();
    return reply;
}

}  // namespace

dispatch::CallTable bridge_calls(const CallParts& parts) {
    // These locals are taken out of parts so the lambdas hold the objects themselves, not parts,
    // which need not outlive this call; the functions below are copied for the same reason.
    Shell& shell = parts.shell;
    WebWindows& windows = parts.windows;
    SettingsStore& store = parts.store;
    Updates& updates = parts.updates;
    auto notify = parts.notify;
    CallParts::CodexCheck check = parts.codex_check;
    return {
        // The configuration engine: serial, as it waits on file locks.
        {"codex_config_status", [](const CallInput&) { return status_reply(codex_config::codex_config_status()); }},
        {"apply_codex_config",
         [check](const CallInput& call) {
             // The three arguments are read by name: the key and base strings and the model list.
             return checked(status_reply(codex_config::apply_codex_config(call.args.string("apiKey"),
                                                                          call.args.string("apiBase"),
                                                                          call.args.model_inputs("models"))),
                            check);
         }},
        {"install_codex_config",
         [check](const CallInput&) { return checked(status_reply(codex_config::install_codex_config()), check); }},
        {"clear_codex_config",
         [check](const CallInput&) {
             Reply reply = status_reply(codex_config::clear_codex_config());
             // The last report is dropped only after a clear that succeeded.
             if (reply && check.forget) check.forget();
             return reply;
         }},
        // The last check's report, for a page opened after it.
        {"codex_check_result",
         [check](const CallInput&) { return Reply(check.last ? check.last() : ordered(nullptr)); }},
        {"restart_codex",
         [check](const CallInput&) -> Reply {
             // The restart ends every Codex the user runs, on Windows the
             // check's own too: a check under way runs again afterwards
             // instead of reporting the Codex it lost.
             const bool checking = check.interrupt && check.interrupt();
             auto result = restart::restart_codex();
             // This runs before the restart's own error is returned, so an interrupted check runs
             // again even when the restart failed.
             if (checking && check.start) check.start();
             if (!result) return std::move(result).take_error();
             return restart::to_json(*result);
         }},
        // The calling page owns the update it is offered.
        {"check_desktop_update",
         [&updates](const CallInput& call) { return updates.check(call.args.string("apiBase"), call.window); }},
        {"bridge.ready",
         [&shell](const CallInput& call) {
             shell.page_ready(call.window);
             return Reply(ordered(nullptr));
         }},
        {"store.load", [&store](const CallInput& call) { return done(store.load(call.args.string("path"))); }},
        {"store.get",
         [&store](const CallInput& call) -> Reply {
             auto value = store.get(call.args.string("path"), call.args.string("key"));
             if (!value) return std::move(value).take_error();
             return ordered(*value);
         }},
        {"store.set",
         [&store](const CallInput& call) {
             return done(store.set(call.args.string("path"), call.args.string("key"), call.args.any("value")));
         }},
        {"store.delete",
         [&store](const CallInput& call) {
             return done(store.remove(call.args.string("path"), call.args.string("key")));
         }},
        {"opener.open_url",
         [&windows](const CallInput& call) -> Reply {
             const std::string& url = call.args.string("url");
             if (!opener_may_open(url)) return fail("only http and https addresses can be opened");
             return done(windows.open_url(url));
         }},
        // The page's quit always ends the program with 0, whatever code it names.
        {"process.exit",
         [&shell](const CallInput&) {
             shell.exit(0);
             return Reply(ordered(nullptr));
         }},
        {"process.restart",
         [&shell](const CallInput&) {
             shell.restart();
             return Reply(ordered(nullptr));
         }},
        {"updater.download_and_install",
         [&updates](const CallInput& call) {
             return done(updates.download_and_install(call.window, call.args.integer("rid")));
         }},
        {"window.hide",
         [&windows](const CallInput& call) {
             windows.hide(call.window);
             return Reply(ordered(nullptr));
         }},
        {"window.start_dragging",
         [&windows](const CallInput& call) {
             windows.start_dragging(call.window);
             return Reply(ordered(nullptr));
         }},
        {"notification.show",
         [notify](const CallInput& call) -> Reply {
             // A text the request builder refuses rejects the promise. An accepted one resolves
             // with null even where no notify function is set and nothing is shown.
             auto request = notification::notification_request(call.args.string("text"));
             if (!request) return std::move(request).take_error();
             if (notify) notify(*request);
             return ordered(nullptr);
         }},
    };
}

}  // namespace lumora::desktop
