// The platform-neutral shell over a fake window backend and a main loop
// turned by the test: what reaches the pages, in what order, and what
// quitting does.
#include "desktop/shell.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "desktop/fake_web_windows.hpp"
#include "desktop/json_nesting.hpp"
#include "desktop/bridge_calls.hpp"
#include "desktop/manual_main_loop.hpp"

namespace lumora::desktop {
namespace {

using bridge_contract::Runs;
using nlohmann::json;
using nlohmann::ordered_json;

// Updates that are never offered; the shell test holds no update.
struct NoUpdates final : Updates {
    Result<nlohmann::ordered_json> check(const std::string&, const std::string&) override {
        return nlohmann::ordered_json(nullptr);
    }
    // Any download attempt fails with a fixed message.
    Status download_and_install(const std::string&, std::int64_t) override { return fail("no update"); }
    void abort_transfers() override {}
    void forget_page(const std::string&) override {}
    std::filesystem::path installed_program() const override { return {}; }
    bool installer_starts_program() const override { return false; }
};

class ShellTest : public testing::Test {
protected:
    // store_ and shell_ are optionals so they can be built here, once the per-test folder name is
    // known, and so shell_ can be destroyed in TearDown before the folder is removed.
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("lumora-shell-" + std::to_string(::getpid()) + "-" +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
        store_.emplace(folder_);
        ShellHooks hooks;
        hooks.quit = [this] { ++quits_; };
        // The shell gets the fake windows and the main-thread wrapper, and hooks.quit counts quits
        // instead of ending the process.
        shell_.emplace(windows_, main_thread_, calls_, std::move(hooks));
        // calls() reads *shell_, so the table can only be set after shell_ exists.
        ASSERT_TRUE(calls_.set(calls()).ok());
        ASSERT_TRUE(shell_->create_windows().ok());
    }

    // The real services over the test's store; commands that record their
    // calls: the ones on the main thread or the serial worker answer at
    // once, the worker and task ones when the test releases them.
    dispatch::CallTable calls() {
        // Starts from the real bridge_calls table, whose notification sink records the text of
        // each request, then overwrites every contract command with a recorder.
        dispatch::CallTable table = bridge_calls(CallParts{*shell_, windows_, *store_, updates_,
                                                           [this](const notification::NotificationRequest& request) {
                                                               notified_.push_back(request.text);
                                                           }});
        for (const bridge_contract::Call& command : bridge_contract::commands) {
            const std::string name(command.name);
            // Each recorder takes the command's run mode from the contract. Main and serial
            // commands answer `quick` at once; every other command blocks on a promise that the
            // test fulfils with release(), which lets a test hold a command part-way through.
            table[name] = [this, name, runs = command.runs](const dispatch::CallInput&) -> Reply {
                std::shared_future<std::string> released;
                {
                    std::lock_guard lock(mutex_);
                    commands_.push_back(name);
                    if (runs == Runs::main || runs == Runs::serial) return ordered_json("quick");
                    // held_[name] creates the promise the first time a command of that name runs,
                    // and release() waits for this entry to appear.
                    released = held_[name].get_future().share();
                }
                // Blocks outside the lock, so that release() can take the mutex and set the value.
                return ordered_json(released.get());
            };
        }
        return table;
    }
    void TearDown() override {
        {
            // Unblocks any command that is still waiting, so wait_all can return. set_value throws
            // future_error on a promise that was already fulfilled, and that error is ignored.
            std::lock_guard lock(mutex_);
            for (auto& [name, promise] : held_) {
                try {
                    promise.set_value("torn down");
                } catch (const std::future_error&) {
                }
            }
        }
        // All background work finishes before the shell is destroyed and the folder is removed, so
        // no command is still running against either of them.
        work_.wait_all();
        shell_.reset();
        std::filesystem::remove_all(folder_);
    }

    // Sends a call from a page; its answers land in `answers`.
    void call(const std::string& label, const std::string& text) {
        // Goes through the listener that the shell attached to the fake backend, as a real page
        // message would. Each reply is recorded as its JSON text, or as `error: ` followed by the
        // message.
        windows_.listener->page_message(label, text, [this, text](const Reply& reply) {
            answers_.push_back(reply.ok() ? reply.value().dump() : "error: " + reply.error());
        });
    }
    // The held command of that name answers `value` once it has started.
    void release(const std::string& name, std::string value) {
        // Polls up to 1000 times at 5 ms, about five seconds in all, because the command runs on a
        // worker and may not have created its promise yet.
        for (int turn = 0; turn < 1000; ++turn) {
            {
                std::lock_guard lock(mutex_);
                if (const auto found = held_.find(name); found != held_.end()) {
                    found->second.set_value(std::move(value));
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        FAIL() << name << " never started";
    }

    std::filesystem::path folder_;
    std::optional<SettingsStore> store_;
    NoUpdates updates_;
    dispatch::BackgroundWork work_;
    // Calls is built over work_, so work_ has to be declared first; members are constructed in
    // declaration order.
    dispatch::Calls calls_{work_};
    FakeWebWindows windows_;
    ManualMainLoop loop_;
    // MainThread wraps loop_, which is declared above it for the same reason.
    MainThread main_thread_{loop_};
    std::optional<Shell> shell_;
    std::mutex mutex_;  // the commands run on workers
    // One promise for each held command name, created when that command starts.
    std::map<std::string, std::promise<std::string>> held_;
    std::vector<std::string> commands_;
    std::vector<std::string> answers_;
    std::vector<std::string> notified_;
    int quits_ = 0;
};

TEST_F(ShellTest, RepliesReachThePageInCallOrderExceptNetworkTasks) {
    // The first command is held until released, the second is a network task that is also held,
    // and the third answers at once.
    call("main", R"({"command":"restart_codex"})");
    call("main", R"({"command":"check_desktop_update","args":{"apiBase":"https://relay.example"}})");
    call("main", R"({"command":"codex_config_status"})");
    // The quick call finished first but waits behind the slow one.
    loop_.run_pending();
    EXPECT_TRUE(answers_.empty());
    release("restart_codex", "slow");
    ASSERT_TRUE(loop_.run_until([&] { return answers_.size() == 2; }));
    // The restart answer comes before the status answer even though the status call finished
    // first.
    EXPECT_EQ(answers_, (std::vector<std::string>{R"("slow")", R"("quick")"}));
    // The network task held nothing up and answers whenever it ends.
    release("check_desktop_update", "update");
    ASSERT_TRUE(loop_.run_until([&] { return answers_.size() == 3; }));
    EXPECT_EQ(answers_.back(), R"("update")");
}

TEST_F(ShellTest, EachWindowMayCallOnlyItsServices) {
    // All three are refused by the permission check before any service runs, so quits_ stays at
    // zero.
    call("tray-panel", R"({"command":"process.exit","args":{"code":0}})");
    call("tray-panel", R"({"command":"fs.read_file"})");
    // An unknown name gets the same not-allowed error as a forbidden one.
    call("main", R"({"command":"unknown_command"})");
    ASSERT_TRUE(loop_.run_until([&] { return answers_.size() == 3; }));
    EXPECT_EQ(answers_, (std::vector<std::string>{"error: `process.exit` is not allowed",
                                                  "error: `fs.read_file` is not allowed",
                                                  "error: `unknown_command` is not allowed"}));
    EXPECT_EQ(quits_, 0);
}

TEST_F(ShellTest, TheTrayPanelPageIsRefusedTheCommands) {
    call("tray-panel", R"({"command":"clear_codex_config"})");
    call("tray-panel", R"({"command":"codex_config_status"})");
    ASSERT_TRUE(loop_.run_until([&] { return answers_.size() == 2; }));
    EXPECT_EQ(answers_, (std::vector<std::string>{"error: `clear_codex_config` is not allowed",
                                                  "error: `codex_config_status` is not allowed"}));
    // Refused calls never reach the recording commands: commands_ stays empty until the main
    // window asks.
    EXPECT_TRUE(commands_.empty());
    call("main", R"({"command":"clear_codex_config"})");
    ASSERT_TRUE(loop_.run_until([&] { return answers_.size() == 3; }));
    EXPECT_EQ(commands_, std::vector<std::string>{"clear_codex_config"});
}

TEST_F(ShellTest, ServicesDecodeTheirArgumentsAsCommandsDo) {
    // Each error names the argument and the command, then carries the decoder's own message.
    call("main", R"({"command":"store.get","args":{"path":"s.json"}})");
    call("main", R"({"command":"updater.download_and_install","args":{"rid":"7"}})");
    call("main", R"({"command":"opener.open_url","args":{"url":null}})");
    ASSERT_TRUE(loop_.run_until([&] { return answers_.size() == 3; }));
    EXPECT_EQ(answers_, (std::vector<std::string>{
                            "error: invalid args `key` for command `store.get`: missing required key key",
                            "error: invalid args `rid` for command `updater.download_and_install`: invalid type: "
                            "string, expected an integer",
                            "error: invalid args `url` for command `opener.open_url`: invalid type: null, expected "
                            "a string"}));
}

TEST_F(ShellTest, NotificationTextReachesThePlatformOnlyWhenUsable) {
    // A missing text, a non-string, an empty string and text over 1024 bytes are each rejected
    // before the platform is reached. Only the last, well-formed call produces a notification, and
    // it answers null.
    for (const std::string& args : {std::string("{}"), std::string(R"({"text":5})"), std::string(R"({"text":""})"),
                                    R"({"text":")" + std::string(1025, 'x') + R"("})"}) {
        call("main", R"({"command":"notification.show","args":)" + args + "}");
    }
    call("main", R"({"command":"notification.show","args":{"text":"本周额度已用尽"}})");
    ASSERT_TRUE(loop_.run_until([&] { return answers_.size() == 5; }));
    EXPECT_EQ(answers_, (std::vector<std::string>{
                            "error: invalid args `text` for command `notification.show`: missing required key text",
                            "error: invalid args `text` for command `notification.show`: invalid type: integer `5`, "
                            "expected a string",
                            "error: invalid args `text` for `notification.show`: expected a non-empty string",
                            "error: invalid args `text` for `notification.show`: longer than 1024 bytes", "null"}));
    EXPECT_EQ(notified_, std::vector<std::string>{"本周额度已用尽"});
}

TEST_F(ShellTest, PageQuitHidesBothWindowsAndEndsWithZeroWhateverCodeItNames) {
    // Two exits with different codes: the shell quits once, and the exit code is 0 either way.
    call("main", R"({"command":"process.exit","args":{"code":7}})");
    call("main", R"({"command":"process.exit","args":{"code":3}})");
    ASSERT_TRUE(loop_.run_until([&] { return quits_ > 0 && answers_.size() == 2; }));
    // Runs whatever the quit left queued before quits_ is checked, so a second quit would show up.
    loop_.run_pending();
    EXPECT_EQ(quits_, 1);
    EXPECT_EQ(shell_->exit_code(), 0);
    EXPECT_FALSE(shell_->restart_requested());
    const auto hidden = [&](const char* label) {
        return std::find(windows_.calls.begin(), windows_.calls.end(), std::string("hide ") + label) !=
               windows_.calls.end();
    };
    EXPECT_TRUE(hidden("main"));
    EXPECT_TRUE(hidden("tray-panel"));
}

TEST_F(ShellTest, EventsWaitUntilThePageListensAndAReloadWaitsAgain) {
    // Both events are emitted before any page has signalled ready, so nothing is scripted into
    // either window yet.
    shell_->emit(bridge_contract::Event::codex_config_cleared, nullptr);
    shell_->emit_to("tray-panel", bridge_contract::Event::tray_usage_refresh, nullptr);
    loop_.run_pending();
    const auto scripts = [&](const std::string& label) {
        std::vector<std::string> found;
        for (const std::string& c : windows_.calls) {
            if (c.starts_with("script " + label + " ")) found.push_back(c);
        }
        return found;
    };
    EXPECT_TRUE(scripts("main").empty());
    // bridge.ready from the tray panel flushes its queued events in emit order. The untargeted
    // emit reaches the tray panel too, while main stays silent because it never signalled ready.
    call("tray-panel", R"({"command":"bridge.ready"})");
    ASSERT_TRUE(loop_.run_until([&] { return scripts("tray-panel").size() == 2; }));
    EXPECT_NE(scripts("tray-panel")[0].find(R"("codex-config-cleared", null)"), std::string::npos);
    EXPECT_NE(scripts("tray-panel")[1].find(R"("tray-usage-refresh", null)"), std::string::npos);
    EXPECT_TRUE(scripts("main").empty());

    // page_started marks a reload: the panel is not listening again until it sends bridge.ready,
    // so the next event is held and the count stays at two.
    windows_.listener->page_started("tray-panel");
    shell_->emit(bridge_contract::Event::codex_config_error, "失败");
    loop_.run_pending();
    EXPECT_EQ(scripts("tray-panel").size(), 2u);
}

TEST_F(ShellTest, DeepOrHugeStoreValuesAreRefusedAndTheStoreStaysUsable) {
    const auto set = [](const std::string& value) {
        return R"({"command":"store.set","args":{"path":"s.json","key":"k","value":)" + value + "}}";
    };
    // 100,000 nested brackets fail the nesting check and a 2 MiB string fails the size check.
    // Neither write reaches the store, so the later get returns the third value.
    call("main", set(std::string(100000, '[') + std::string(100000, ']')));
    call("main", set("\"" + std::string(2 * 1024 * 1024, 'x') + "\""));
    call("main", set(R"({"fine":[1,2]})"));
    call("main", R"({"command":"store.get","args":{"path":"s.json","key":"k"}})");
    ASSERT_TRUE(loop_.run_until([&] { return answers_.size() == 4; }));
    EXPECT_EQ(answers_[0], "error: bridge message nested too deeply");
    EXPECT_EQ(answers_[1], "error: bridge message too large");
    // store.set answers null on success.
    EXPECT_EQ(answers_[2], "null");
    EXPECT_EQ(answers_[3], R"({"fine":[1,2]})");
}

// Posts from another thread go into the loop's call_soon queue and run only when the test turns
// the loop, on the test's thread, in the order they were posted.
TEST(MainThread, PostedWorkRunsOnTheLoopAndNothingRunsAfterClose) {
    ManualMainLoop loop;
    MainThread main_thread(loop);
    std::thread::id ran_on;
    std::vector<int> order;
    std::thread([&] {
        main_thread.post([&] { ran_on = std::this_thread::get_id(); });
        main_thread.post([&] { order.push_back(1); });
        main_thread.post([&] { order.push_back(2); });
    }).join();
    // Nothing has run yet, so ran_on still holds the default id.
    EXPECT_EQ(ran_on, std::thread::id());
    loop.run_pending();
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    bool timer_ran = false;
    main_thread.post_after(std::chrono::milliseconds(5), [&] { timer_ran = true; });
    // close cancels pending timers, which leaves the loop with none.
    main_thread.close();
    EXPECT_EQ(loop.waiting_timers(), 0u);
    // Posted after the loop ended, from a worker: kept, never run, and
    // freed by drain on this thread.
    struct Witness {
        std::thread::id* freed_on = nullptr;
        ~Witness() {
            if (freed_on != nullptr) *freed_on = std::this_thread::get_id();
        }
    };
    std::thread::id freed_on;
    bool late_ran = false;
    // When the worker thread ends, its own copy of the shared pointer is dropped, and the queued
    // task becomes the only owner. The Witness is therefore destroyed on whichever thread destroys
    // that task.
    std::thread([&] {
        auto witness = std::make_shared<Witness>();
        witness->freed_on = &freed_on;
        main_thread.post([witness, &late_ran] { late_ran = true; });
    }).join();
    // The worker's copy is gone; the queued one is the last.
    loop.advance(std::chrono::milliseconds(50));
    EXPECT_FALSE(late_ran);
    EXPECT_FALSE(timer_ran);
    // Advancing the loop neither runs the late task nor frees it.
    EXPECT_EQ(freed_on, std::thread::id());
    // drain destroys the kept tasks on the calling thread.
    main_thread.drain();
    EXPECT_EQ(freed_on, std::this_thread::get_id());
}

// A timer due at 140 ms has not fired after 139 ms, fires when the clock reaches 140, and never
// fires again.
TEST(MainThread, TimersFireOnceAfterTheirDelayAndAWakeUpOutlivingTheQueueDoesNothing) {
    ManualMainLoop loop;
    int fired = 0;
    {
        MainThread main_thread(loop);
        main_thread.post_after(std::chrono::milliseconds(140), [&] { ++fired; });
        loop.advance(std::chrono::milliseconds(139));
        EXPECT_EQ(fired, 0);
        loop.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(fired, 1);
        loop.advance(std::chrono::milliseconds(500));
        EXPECT_EQ(fired, 1);
        // This post is queued through the loop's call_soon and is still pending when main_thread
        // goes out of scope at the brace below.
        main_thread.post([&] { ++fired; });
    }
    // The queue is gone before the loop ran its wake-up.
    loop.run_pending();
    // The posted increment never ran, and the stale wake-up left the count untouched.
    EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace lumora::desktop
