/*
 * Tests CommandDispatcher, which takes one typed handler per command and a BackgroundWork. It
 * decodes each call's JSON arguments into typed values before any handler runs, and refuses
 * unknown names. It runs some handlers on the calling thread and blocking ones on a worker.
 * Recorder's handlers note which body ran, with what arguments and on which thread. The free call
 * helper blocks on a promise until the reply arrives, wherever the handler ran.
 */
#include <future>

#include <gtest/gtest.h>

#include "dispatch/command_dispatcher.hpp"

namespace lumora::dispatch {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Handlers that record which body ran and with what.
struct Recorder {
    // Not locked: the tests read these only after the reply promise is fulfilled, and fulfilling a
    // promise orders the worker's writes before the waiting thread's read.
    std::vector<std::string> calls;
    ApplyArguments last_apply;
    std::string last_update_base, last_update_label;
    // Compared with the test thread's id to tell a body that ran inline from one that ran on a
    // worker.
    std::thread::id update_thread, restart_thread;

    // Each CommandHandlers field takes its own signature. Argument-free commands get no input at
    // all, apply gets decoded ApplyArguments, and the update check gets two strings.
    CommandHandlers handlers() {
        CommandHandlers h;
        h.codex_config_status = [this] { return record("codex_config_status"); };
        h.install_codex_config = [this] { return record("install_codex_config"); };
        h.clear_codex_config = [this] { return record("clear_codex_config"); };
        // Writes calls itself rather than going through record, because it must return a failure.
        // The fixed error text lets the test check that an error passes through verbatim.
        h.restart_codex = [this]() -> Reply {
            calls.push_back("restart_codex");
            restart_thread = std::this_thread::get_id();
            return fail("taskkill missing");
        };
        // Copies the decoded arguments, so a later apply overwrites them; the second apply in
        // DecodesApplyArgumentsInOrder relies on that.
        h.apply_codex_config = [this](const ApplyArguments& args) {
            last_apply = args;
            return record("apply_codex_config");
        };
        // Receives the base and the window label as separate strings. It never touches calls, so
        // tests check last_update_base to see whether it ran.
        h.check_desktop_update = [this](const std::string& base, const std::string& label) -> Reply {
            last_update_base = base;
            last_update_label = label;
            update_thread = std::this_thread::get_id();
            return ordered_json(nullptr);
        };
        return h;
    }
    Reply record(const std::string& name) {
        calls.push_back(name);
        return ordered_json{{"ran", name}};
    }
};

// dispatch takes (name, args, window, callback), unlike Calls::call, which takes the window before
// the arguments.
Reply call(CommandDispatcher& dispatcher, std::string_view name, const json& args) {
    std::promise<Reply> promise;
    dispatcher.dispatch(name, args, "main", [&](Reply reply) { promise.set_value(std::move(reply)); });
    return promise.get_future().get();
}

// Unknown keys such as "ignored" are not an error for commands that take no arguments.
TEST(CommandDispatcher, RunsEachCommandAndPassesRepliesAndErrorsThrough) {
    Recorder recorder;
    BackgroundWork work;
    CommandDispatcher dispatcher(recorder.handlers(), work);
    for (const char* name : {"codex_config_status", "install_codex_config", "clear_codex_config"}) {
        const Reply reply = call(dispatcher, name, json::object({{"ignored", 1}}));
        ASSERT_TRUE(reply.ok()) << name;
        EXPECT_EQ((*reply)["ran"], name);
    }
    // Commands without arguments accept any argument value.
    EXPECT_TRUE(call(dispatcher, "codex_config_status", json::array()).ok());
    // The handler's failure text arrives unchanged as the reply's error.
    EXPECT_EQ(call(dispatcher, "restart_codex", json::object()).error(), "taskkill missing");
}

// Decoding ignores unknown keys ("extra", "unknown"). It keeps model order as given, so "b" stays
// before "a". A null modality becomes an empty optional, and strings are not trimmed.
TEST(CommandDispatcher, DecodesApplyArgumentsInOrder) {
    Recorder recorder;
    BackgroundWork work;
    CommandDispatcher dispatcher(recorder.handlers(), work);
    const json args = {
        {"apiKey", " sk-1 "},
        {"apiBase", "https://relay.example/"},
        {"extra", true},
        {"models", json::array({
                       {{"slug", "b"}, {"sortOrder", -3}, {"modality", nullptr}},
                       {{"slug", "a"}, {"displayName", "A"}, {"description", "d"}, {"unknown", 1}},
                   })},
    };
    ASSERT_TRUE(call(dispatcher, "apply_codex_config", args).ok());
    EXPECT_EQ(recorder.last_apply.api_key, " sk-1 ");  // trimming is the body's business
    EXPECT_EQ(recorder.last_apply.api_base, "https://relay.example/");
    ASSERT_EQ(recorder.last_apply.models.size(), 2u);
    EXPECT_EQ(recorder.last_apply.models[0].slug, "b");
    EXPECT_EQ(recorder.last_apply.models[0].sort_order, -3);
    EXPECT_FALSE(recorder.last_apply.models[0].modality.has_value());
    EXPECT_EQ(recorder.last_apply.models[1].display_name, "A");

    // An empty models array is accepted and replaces the previous decoded list, leaving it empty.
    EXPECT_TRUE(call(dispatcher, "apply_codex_config", {{"apiKey", "k"}, {"apiBase", ""}, {"models", json::array()}}).ok());
    EXPECT_TRUE(recorder.last_apply.models.empty());
}

// Uses the same cases and messages as the Calls test. Each case builds a fresh dispatcher, so an
// empty calls list shows the handler never ran after decoding failed.
TEST(CommandDispatcher, ArgumentErrorsNameKeyAndCommandAndRunNothing) {
    const json good_models = json::array({{{"slug", "a"}}});
    struct Case {
        const char* name;
        json args;
        std::string error;
    };
    const Case cases[] = {
        {"missing apiKey", {{"apiBase", "b"}, {"models", good_models}},
         "invalid args `apiKey` for command `apply_codex_config`: missing required key apiKey"},
        {"apiKey a number", {{"apiKey", 5}, {"apiBase", "b"}, {"models", good_models}},
         "invalid args `apiKey` for command `apply_codex_config`: invalid type: integer `5`, expected a string"},
        {"apiBase null", {{"apiKey", "k"}, {"apiBase", nullptr}, {"models", good_models}},
         "invalid args `apiBase` for command `apply_codex_config`: invalid type: null, expected a string"},
        {"models missing", {{"apiKey", "k"}, {"apiBase", "b"}},
         "invalid args `models` for command `apply_codex_config`: missing required key models"},
        {"models an object", {{"apiKey", "k"}, {"apiBase", "b"}, {"models", {{"slug", "a"}}}},
         "invalid args `models` for command `apply_codex_config`: invalid type: object, expected a sequence"},
        {"element without slug", {{"apiKey", "k"}, {"apiBase", "b"}, {"models", json::array({{{"slug", "a"}}, json::object()})}},
         "invalid args `models` for command `apply_codex_config`: element 1: missing field `slug`"},
        {"element not an object", {{"apiKey", "k"}, {"apiBase", "b"}, {"models", json::array({"a"})}},
         "invalid args `models` for command `apply_codex_config`: element 0: invalid type: string, expected a model object"},
        {"sortOrder out of range", {{"apiKey", "k"}, {"apiBase", "b"}, {"models", json::array({{{"slug", "a"}, {"sortOrder", 2147483648LL}}})}},
         "invalid args `models` for command `apply_codex_config`: element 0 `sortOrder`: invalid value: integer `2147483648`, expected i32"},
        {"sortOrder fractional", {{"apiKey", "k"}, {"apiBase", "b"}, {"models", json::array({{{"slug", "a"}, {"sortOrder", 1.5}}})}},
         "invalid args `models` for command `apply_codex_config`: element 0 `sortOrder`: invalid type: floating point `1.5`, expected i32"},
        {"displayName a number", {{"apiKey", "k"}, {"apiBase", "b"}, {"models", json::array({{{"slug", "a"}, {"displayName", 1}}})}},
         "invalid args `models` for command `apply_codex_config`: element 0 `displayName`: invalid type: integer `1`, expected a string"},
        {"arguments not an object", json::array(),
         "invalid args `apiKey` for command `apply_codex_config`: missing required key apiKey"},
    };
    // A fresh Recorder per case keeps one case's record from hiding another's.
    for (const Case& c : cases) {
        Recorder recorder;
        BackgroundWork work;
        CommandDispatcher dispatcher(recorder.handlers(), work);
        const Reply reply = call(dispatcher, "apply_codex_config", c.args);
        ASSERT_FALSE(reply.ok()) << c.name;
        EXPECT_EQ(reply.error(), c.error) << c.name;
        EXPECT_TRUE(recorder.calls.empty()) << c.name;
    }
    Recorder recorder;
    BackgroundWork work;
    CommandDispatcher dispatcher(recorder.handlers(), work);
    EXPECT_EQ(call(dispatcher, "check_desktop_update", json::object()).error(),
              "invalid args `apiBase` for command `check_desktop_update`: missing required key apiBase");
    // The update handler never appends to calls, so an untouched last_update_base is the sign it
    // did not run.
    EXPECT_TRUE(recorder.last_update_base.empty());
}

// handles is static and matches names exactly. "store.get" is refused even in lower case because
// this dispatcher's table holds only the commands.
TEST(CommandDispatcher, RefusesNamesOutsideTheTableIncludingOtherLetterCase) {
    Recorder recorder;
    BackgroundWork work;
    CommandDispatcher dispatcher(recorder.handlers(), work);
    for (const char* name : {"Codex_Config_Status", "CLEAR_CODEX_CONFIG", "restart", "", "store.get"}) {
        EXPECT_FALSE(CommandDispatcher::handles(name)) << name;
        // For the empty name the message is "command  not found", with two spaces.
        EXPECT_EQ(call(dispatcher, name, json::object()).error(), std::string("command ") + name + " not found");
    }
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_TRUE(CommandDispatcher::handles("check_desktop_update"));
}

// codex_config_status sets answered before dispatch returns, so it ran inline. restart_codex
// reports a different thread id.
TEST(CommandDispatcher, BlockingCommandsRunOffTheCallingThreadOthersOnIt) {
    Recorder recorder;
    BackgroundWork work;
    CommandDispatcher dispatcher(recorder.handlers(), work);
    bool answered = false;
    dispatcher.dispatch("codex_config_status", json::object(), "main", [&](Reply) { answered = true; });
    EXPECT_TRUE(answered);  // before dispatch returned
    EXPECT_EQ(call(dispatcher, "restart_codex", json::object()).error(), "taskkill missing");
    EXPECT_NE(recorder.restart_thread, std::this_thread::get_id());
}

// The window argument "main" reaches the handler as its label. The base keeps its spaces, and a
// null reply still counts as ok.
TEST(CommandDispatcher, UpdateCheckRunsOffTheCallingThread) {
    Recorder recorder;
    BackgroundWork work;
    CommandDispatcher dispatcher(recorder.handlers(), work);
    std::promise<Reply> promise;
    dispatcher.dispatch("check_desktop_update", {{"apiBase", " https://relay.example/ "}}, "main",
                        [&](Reply reply) { promise.set_value(std::move(reply)); });
    const Reply reply = promise.get_future().get();
    ASSERT_TRUE(reply.ok());
    EXPECT_TRUE(reply->is_null());
    EXPECT_NE(recorder.update_thread, std::this_thread::get_id());
    EXPECT_EQ(recorder.last_update_base, " https://relay.example/ ");
    EXPECT_EQ(recorder.last_update_label, "main");
}

}  // namespace
}  // namespace lumora::dispatch
