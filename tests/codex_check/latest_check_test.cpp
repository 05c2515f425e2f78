// The desktop's background check, on a real `codex` stand-in: an
// interrupted check ends its processes and its result is dropped, and a
// start afterwards checks again.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "codex_check/latest_check.hpp"
#include "codex_config/config_operations.hpp"
#include "support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lumora::codex_check::CheckSettings;
using lumora::codex_check::LatestCheck;

// Results as the check publishes them, waited for with a bound.
class Results {
public:
    // Appends under the lock, then wakes waiters after releasing it.
    void add(const nlohmann::ordered_json& result) {
        {
            std::lock_guard lock(mutex_);
            results_.push_back(result);
        }
        changed_.notify_all();
    }
    // Waits up to limit for at least count results, then returns a copy of all of them. On timeout
    // the copy may hold fewer than count.
    std::vector<nlohmann::ordered_json> wait_for(std::size_t count, std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return results_.size() >= count; });
        return results_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<nlohmann::ordered_json> results_;
};

// Polls done every 50 ms until limit has passed. It checks once more after the deadline, so a
// success that lands late still counts.
template <typename Done>
bool eventually(Done done, std::chrono::seconds limit) {
    for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
        if (done()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

TEST(LatestCheck, AnInterruptedCheckEndsItsCodexAndPublishesNothingThenRunsAgain) {
    lumora::testing::TempDir root;
    const fs::path home = root.path() / "home";
    const fs::path bin = root.path() / "bin";
    const fs::path child_pid_file = root.path() / "child.pid";
    fs::create_directories(home / ".codex");
    fs::create_directories(bin);
    {
        // A shell script named codex on PATH that execs node on the test's script and passes every
        // argument through.
        std::ofstream codex(bin / "codex");
        codex << "#!/bin/sh\nexec '" << LUMORA_NODE << "' '" << LUMORA_STAND_IN_CODEX << "' \"$@\"\n";
    }
    fs::permissions(bin / "codex", fs::perms::owner_all);
    using lumora::testing::ScopedEnv;
    ScopedEnv home_env("HOME", home.string());
    ScopedEnv codex_home_env("CODEX_HOME", (home / ".codex").string());
    ScopedEnv path_env("PATH", bin.string() + ":/usr/bin:/bin");
    ScopedEnv child_env("FAKE_CODEX_CHILD_PID_FILE", child_pid_file.string());
    // Held in an optional so the hang mode can be removed partway through the test by reset.
    std::optional<ScopedEnv> mode_env(std::in_place, "FAKE_CODEX_MODE", "hang");
    lumora::codex_config::CodexCatalogModelInput model;
    model.slug = "gpt-check";
    // Writes a config with a one-model catalog whose base points at port 9 on localhost.
    ASSERT_TRUE(lumora::codex_config::apply_codex_config("sk-check-test", "http://127.0.0.1:9", {model}));

    Results results;
    CheckSettings settings;
    settings.time_limit = 120s;
    LatestCheck check(settings, [&](const nlohmann::ordered_json& result) { results.add(result); });
    // interrupt returns false while no check is running.
    EXPECT_FALSE(check.interrupt()) << "nothing under way yet";
    check.start();
    // A non-empty pid file shows that the hanging codex has started its own child.
    ASSERT_TRUE(eventually([&] { return fs::exists(child_pid_file) && fs::file_size(child_pid_file) > 0; }, 60s));
    pid_t child = 0;
    std::ifstream(child_pid_file) >> child;
    ASSERT_GT(child, 0);

    EXPECT_TRUE(check.interrupt());
    // kill with signal 0 fails once the child process no longer exists.
    EXPECT_TRUE(eventually([&] { return ::kill(child, 0) != 0; }, 30s)) << "the hanging Codex's child outlived the interrupt";
    // interrupt keeps returning true while the interrupted check is still winding down, and turns
    // false once it has ended.
    EXPECT_TRUE(eventually([&] { return !check.interrupt(); }, 30s)) << "the interrupted check never ended";
    // Waits one second for a result that must never come.
    EXPECT_TRUE(results.wait_for(1, 1s).empty()) << "an interrupted check published its result";
    EXPECT_TRUE(check.last().is_null());

    // The same Codex, now answering: checked again from the start.
    mode_env.reset();
    // start after an interrupted check runs a fresh check, which now gets an answer.
    check.start();
    const auto published = results.wait_for(1, 120s);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].value("result", ""), "passed") << published[0].dump();
    EXPECT_EQ(check.last(), published[0]);
}

}  // namespace
