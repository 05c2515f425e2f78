// One table for commands and services: the contract decides each call's
// arguments and where its body runs; the table only names the bodies.
#include "dispatch/calls.hpp"

#include <condition_variable>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "bridge_contract.hpp"

namespace lumora::dispatch {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// A body for every call of the contract, recording which ran, where and
// with what.
struct Recorder {
    // Bodies may run on worker threads while the test reads these fields, so record and the
    // argument-capturing bodies all take this lock.
    std::mutex mutex;
    std::vector<std::string> calls;
    // Holds the last thread per name; a second call of the same name overwrites the first entry.
    std::map<std::string, std::thread::id> threads;
    std::vector<codex_config::CodexCatalogModelInput> models;
    std::string api_key, api_base, update_base, update_window;

    // Gives a generic body to every name in every contract table, so the table matches the
    // contract exactly, which Calls::set requires. Three entries are then replaced: one that
    // fails, one that keeps its decoded arguments and one that returns null.
    CallTable table() {
        CallTable table;
        for (std::span<const bridge_contract::Call> contract : bridge_contract::call_tables) {
            for (const bridge_contract::Call& call : contract) {
                const std::string name(call.name);
                // name is captured by value because the loop's string dies before the body runs.
                // Each generic body replies {"ran": name}.
                table.emplace(name, [this, name](const CallInput&) -> Reply {
                    record(name);
                    return ordered_json{{"ran", name}};
                });
            }
        }
        // Assigning by name replaces the generic body set up in the loop above.
        table["restart_codex"] = [this](const CallInput&) -> Reply {
            record("restart_codex");
            return fail("taskkill missing");
        };
        // Reads already-decoded values through call.args. Decoding errors are reported before the
        // body runs, which is why the argument-error test finds record never called.
        table["apply_codex_config"] = [this](const CallInput& call) -> Reply {
            record("apply_codex_config");
            // Locked only after record returns: record takes the same non-recursive mutex, and
            // holding it across that call would deadlock.
            std::lock_guard lock(mutex);
            api_key = call.args.string("apiKey");
            api_base = call.args.string("apiBase");
            models = call.args.model_inputs("models");
            return ordered_json{{"ran", "apply_codex_config"}};
        };
        table["check_desktop_update"] = [this](const CallInput& call) -> Reply {
            record("check_desktop_update");
            std::lock_guard lock(mutex);
            update_base = call.args.string("apiBase");
            update_window = call.window;
            // A JSON null is still a successful reply, as EachBodyRunsWhereTheContractSays checks
            // with ok().
            return ordered_json(nullptr);
        };
        return table;
    }
    // Stores the thread id so tests can tell inline bodies from worker bodies.
    void record(const std::string& name) {
        std::lock_guard lock(mutex);
        calls.push_back(name);
        threads[name] = std::this_thread::get_id();
    }
};

struct Fixture {
    Recorder recorder;
    // Declared before calls, which is built from it, so the work object is constructed first and
    // destroyed last.
    BackgroundWork work;
    Calls calls{work};
    // Installs the full table; every test starts from a set that succeeded.
    Fixture() { EXPECT_TRUE(calls.set(recorder.table()).ok()); }

    // Blocks on a promise until the reply callback fires, whether the body ran inline or on a
    // worker, so tests read a finished reply. The window is always "main".
    Reply call(std::string_view name, const json& args) {
        std::promise<Reply> promise;
        calls.call(name, "main", args, [&](Reply reply) { promise.set_value(std::move(reply)); });
        return promise.get_future().get();
    }
};

TEST(Calls, RunsEachCommandAndPassesRepliesAndErrorsThrough) {
    Fixture f;
    for (const char* name : {"codex_config_status", "install_codex_config", "clear_codex_config", "store.load"}) {
        // store.load gets the path its contract needs. The other calls get an unused key to show
        // that extra arguments are ignored.
        const json args = name == std::string("store.load") ? json{{"path", "a.json"}} : json::object({{"ignored", 1}});
        const Reply reply = f.call(name, args);
        ASSERT_TRUE(reply.ok()) << name;
        EXPECT_EQ((*reply)["ran"], name);
    }
    // Calls without arguments accept any argument value.
    EXPECT_TRUE(f.call("codex_config_status", json::array()).ok());
    // The body's error text reaches the caller unchanged.
    EXPECT_EQ(f.call("restart_codex", json::object()).error(), "taskkill missing");
}

// The decoder ignores unknown keys, keeps model order (b before a), maps a null modality to an
// empty optional and does not trim strings.
TEST(Calls, DecodesApplyArgumentsInOrder) {
    Fixture f;
    const json args = {
        {"apiKey", " sk-1 "},
        {"apiBase", "https://relay.example/"},
        {"extra", true},
        {"models", json::array({
                       {{"slug", "b"}, {"sortOrder", -3}, {"modality", nullptr}},
                       {{"slug", "a"}, {"displayName", "A"}, {"description", "d"}, {"unknown", 1}},
                   })},
    };
    ASSERT_TRUE(f.call("apply_codex_config", args).ok());
    std::lock_guard lock(f.recorder.mutex);
    EXPECT_EQ(f.recorder.api_key, " sk-1 ");  // trimming is the body's business
    EXPECT_EQ(f.recorder.api_base, "https://relay.example/");
    ASSERT_EQ(f.recorder.models.size(), 2u);
    EXPECT_EQ(f.recorder.models[0].slug, "b");
    EXPECT_EQ(f.recorder.models[0].sort_order, -3);
    EXPECT_FALSE(f.recorder.models[0].modality.has_value());
    EXPECT_EQ(f.recorder.models[1].display_name, "A");
}

TEST(Calls, AnEmptyModelListIsAValidApply) {
    Fixture f;
    EXPECT_TRUE(f.call("apply_codex_config", {{"apiKey", "k"}, {"apiBase", ""}, {"models", json::array()}}).ok());
    std::lock_guard lock(f.recorder.mutex);
    EXPECT_TRUE(f.recorder.models.empty());
}

// Every message has the form "invalid args `<key>` for command `<name>`: <reason>". Keys are
// checked apiKey, then apiBase, then models, so a non-object argument value reports apiKey
// missing. 2147483648 is 2^31, one past the largest i32, 2147483647.
TEST(Calls, ArgumentErrorsNameKeyAndCommandAndRunNothing) {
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
    // A fresh Fixture per case means an empty calls list proves this case's body never ran.
    for (const Case& c : cases) {
        Fixture f;
        const Reply reply = f.call("apply_codex_config", c.args);
        ASSERT_FALSE(reply.ok()) << c.name;
        EXPECT_EQ(reply.error(), c.error) << c.name;
        EXPECT_TRUE(f.recorder.calls.empty()) << c.name;
    }
    // check_desktop_update requires apiBase, and it too is checked before its body runs.
    Fixture f;
    EXPECT_EQ(f.call("check_desktop_update", json::object()).error(),
              "invalid args `apiBase` for command `check_desktop_update`: missing required key apiBase");
    EXPECT_TRUE(f.recorder.calls.empty());
}

// Lookup is exact, so a different letter case is unknown. For the empty name the error reads
// "command  not found", with two spaces.
TEST(Calls, RefusesNamesOutsideTheContractIncludingOtherLetterCase) {
    Fixture f;
    for (const char* name : {"Codex_Config_Status", "CLEAR_CODEX_CONFIG", "restart", "", "Store.Get"}) {
        EXPECT_EQ(bridge_contract::find_call(name), nullptr) << name;
        EXPECT_EQ(f.call(name, json::object()).error(), std::string("command ") + name + " not found");
    }
    EXPECT_TRUE(f.recorder.calls.empty());
    // Shows that find_call does find a real contract name, so the nullptr results above are not
    // from an empty contract.
    EXPECT_NE(bridge_contract::find_call("check_desktop_update"), nullptr);
}

// set rejects a table that lacks any contract name and one with any name outside the contract. A
// rejected set leaves the previously installed table in place.
TEST(Calls, TheTableMustCoverTheContractAndNothingElse) {
    Fixture f;
    CallTable missing = f.recorder.table();
    missing.erase("store.delete");
    EXPECT_EQ(f.calls.set(std::move(missing)).error(), "no handler for `store.delete`");
    CallTable extra = f.recorder.table();
    extra.emplace("fs.read_file", [](const CallInput&) { return Reply(ordered_json(nullptr)); });
    EXPECT_EQ(f.calls.set(std::move(extra)).error(), "`fs.read_file` is not in the bridge contract");
    // The table it took stays.
    EXPECT_EQ(*f.call("store.delete", {{"path", "s.json"}, {"key", "k"}}), (ordered_json{{"ran", "store.delete"}}));
}

// Where a body runs comes from the contract, not from the table: "main" calls run inline, and
// blocking ones go to a worker.
TEST(Calls, EachBodyRunsWhereTheContractSays) {
    Fixture f;
    // `main`: here, before the call returns.
    bool answered = false;
    // answered is already true when call returns, so the callback ran inline on this thread.
    f.calls.call("window.hide", "main", json::object(), [&](Reply) { answered = true; });
    EXPECT_TRUE(answered);
    EXPECT_EQ(f.recorder.threads["window.hide"], std::this_thread::get_id());
    // Everything that blocks: on a worker. The engine's operations wait on
    // file locks, so they are among them.
    EXPECT_EQ(f.call("restart_codex", json::object()).error(), "taskkill missing");
    // The base keeps its spaces; the window passed to call reaches the body as call.window.
    ASSERT_TRUE(f.call("check_desktop_update", {{"apiBase", " https://relay.example/ "}}).ok());
    for (const char* name : {"codex_config_status", "install_codex_config", "clear_codex_config"}) {
        ASSERT_TRUE(f.call(name, json::object()).ok());
    }
    ASSERT_TRUE(f.call("apply_codex_config", {{"apiKey", "k"}, {"apiBase", ""}, {"models", json::array()}}).ok());
    // Bodies ran on workers and wrote under this mutex, so the reads below take it too.
    std::lock_guard lock(f.recorder.mutex);
    for (const char* name : {"restart_codex", "check_desktop_update", "codex_config_status", "install_codex_config",
                             "clear_codex_config", "apply_codex_config"}) {
        EXPECT_NE(f.recorder.threads[name], std::this_thread::get_id()) << name;
    }
    EXPECT_EQ(f.recorder.update_base, " https://relay.example/ ");
    EXPECT_EQ(f.recorder.update_window, "main");
}

// A gate the bodies wait at until the test opens it.
struct Gate {
    // Guards open and the counters. changed is notified both when a body enters and when the gate
    // opens.
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    // inside counts bodies waiting now; most_inside keeps the peak. Two bodies waiting together
    // would set it to 2.
    int inside = 0, most_inside = 0;

    // Counts itself in, wakes any wait_inside, then blocks until release. Once the gate is open,
    // later calls pass straight through.
    void pass() {
        std::unique_lock lock(mutex);
        most_inside = std::max(most_inside, ++inside);
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        --inside;
    }
    // Waits up to 10 seconds for exactly count bodies to be inside; it returns false on timeout,
    // so a hung body fails the test instead of blocking it.
    bool wait_inside(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return inside == count; });
    }
    // Opening is permanent; nothing closes the gate again.
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// The four configuration operations share one serial lane, and any other blocking call runs beside
// it. A gate holds the first operation while the test checks that the rest wait and that
// restart_codex still answers.
TEST(Calls, ConfigurationOperationsRunOneAtATimeInCallOrderAndHoldNothingElseUp) {
    Gate gate;
    Recorder recorder;
    BackgroundWork work;
    Calls calls(work);
    CallTable table = recorder.table();
    std::mutex order_mutex;
    std::vector<std::string> order;
    for (const char* name : {"apply_codex_config", "install_codex_config", "clear_codex_config", "codex_config_status"}) {
        // Each replacement logs its name before entering the gate. The log then shows the order in
        // which bodies started, and the gate shows whether any overlapped.
        table[name] = [&, name = std::string(name)](const CallInput&) -> Reply {
            {
                std::lock_guard lock(order_mutex);
                order.push_back(name);
            }
            gate.pass();
            // The reply is a JSON string, so sink records it as a quoted dump.
            return ordered_json(name);
        };
    }
    ASSERT_TRUE(calls.set(std::move(table)).ok());

    std::mutex replies_mutex;
    std::vector<std::string> replies;
    std::condition_variable replied;
    // Turns each reply into text (dumped JSON or the error) and wakes the waiting test.
    const auto sink = [&](Reply reply) {
        std::lock_guard lock(replies_mutex);
        replies.push_back(reply.ok() ? reply->dump() : reply.error());
        replied.notify_all();
    };
    calls.call("apply_codex_config", "main", {{"apiKey", "k"}, {"apiBase", "b"}, {"models", json::array()}}, sink);
    // An empty window still joins the same queue; ordering does not depend on the window.
    calls.call("install_codex_config", "", json::object(), sink);
    calls.call("clear_codex_config", "", json::object(), sink);
    calls.call("codex_config_status", "main", json::object(), sink);
    // The first operation now waits in the gate, and the other three are queued behind it.
    ASSERT_TRUE(gate.wait_inside(1));
    // While the first waits, a blocking call of another kind still runs.
    calls.call("restart_codex", "main", json::object(), sink);
    {
        std::unique_lock lock(replies_mutex);
        // The only reply can be restart's, since every configuration body is still held.
        ASSERT_TRUE(replied.wait_for(lock, std::chrono::seconds(10), [&] { return replies.size() == 1; }));
        EXPECT_EQ(replies[0], "taskkill missing");
    }
    gate.release();
    {
        std::unique_lock lock(replies_mutex);
        // Five replies: the four configuration operations plus restart_codex.
        ASSERT_TRUE(replied.wait_for(lock, std::chrono::seconds(10), [&] { return replies.size() == 5; }));
    }
    // A peak of 1 shows the configuration bodies never overlapped.
    EXPECT_EQ(gate.most_inside, 1);
    EXPECT_EQ(order, (std::vector<std::string>{"apply_codex_config", "install_codex_config", "clear_codex_config",
                                               "codex_config_status"}));
}

// wait_all drops serial work that has not started and waits for the one running.
TEST(BackgroundWork, SerialWorkNotStartedAtTheEndIsDroppedAndTheRunningOneFinishes) {
    Gate gate;
    bool first_done = false;
    bool second_ran = false;
    BackgroundWork work;
    work.run_serial([&] {
        gate.pass();
        first_done = true;
    });
    // The second holds what opens the gate: dropping it lets the first end.
    auto opens_gate = std::shared_ptr<Gate>(&gate, [](Gate* held) { held->release(); });
    work.run_serial([&second_ran, opens_gate] { second_ran = true; });
    // After this reset the only copy is inside the queued second task. The gate therefore opens
    // exactly when that task is destroyed.
    opens_gate.reset();
    // Ensures the first task is running, not queued, when wait_all is called.
    ASSERT_TRUE(gate.wait_inside(1));
    // Returns only if the queued second task is dropped: its destruction opens the gate that the
    // running first task waits at.
    work.wait_all();
    EXPECT_TRUE(first_done);
    EXPECT_FALSE(second_ran);
}

}  // namespace
}  // namespace lumora::dispatch
