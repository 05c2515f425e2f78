// Restarts asked for at once, on threads, over the scripted host.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "lib/restart/restart.hpp"
#include "lib/restart/restart_gate.hpp"
#include "restart/fake_host.hpp"

namespace lumora::restart {
namespace {

using namespace std::chrono_literals;

// Holds a restart in its pause after the processes were ended, until let go.
class Hold {
public:
    void wait_here() {
        std::unique_lock lock(mutex_);
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
    }
    void wait_until_held() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

TEST(RestartGate, ARequestDuringARestartWaitsForItAndAnswersItsResult) {
    struct Case {
        const char* name;
        const char* end_error;  // the running restart fails when set
    };
    for (const Case& c : {Case{"succeeds", ""}, Case{"fails", "Operation not permitted"}}) {
        SCOPED_TRACE(c.name);
        RestartGate gate;
        FakeHost host;
        host.running["codex"] = {41};
        host.end_error = c.end_error;
        Hold hold;
        // The failing restart has no pause: it is held where it fails.
        host.on_pause = [&] { hold.wait_here(); };
        const auto restart = [&]() -> Result<RestartResult> {
            auto result = restart_with_host(host);
            if (!result) hold.wait_here();
            return result;
        };
        auto first = std::async(std::launch::async, [&] { return gate.run(restart); });
        hold.wait_until_held();

        std::atomic<bool> second_asked = false;
        std::atomic<int> second_ran = 0;
        auto second = std::async(std::launch::async, [&] {
            second_asked = true;
            return gate.run([&] {
                ++second_ran;
                return restart_with_host(host);
            });
        });
        while (!second_asked) std::this_thread::yield();
        // Time for it to reach the gate; it must then wait there.
        EXPECT_EQ(second.wait_for(300ms), std::future_status::timeout);
        hold.release();
        const auto a = first.get();
        const auto b = second.get();

        EXPECT_EQ(second_ran, 0);
        ASSERT_EQ(a.ok(), b.ok());
        if (a.ok()) {
            EXPECT_EQ(to_json(*b), to_json(*a));
            EXPECT_EQ(a->message, "已重启 ChatGPT/Codex，新配置已生效");
        } else {
            EXPECT_EQ(b.error(), a.error());
            EXPECT_EQ(a.error(), "结束 codex 失败: Operation not permitted");
        }
        // Codex was ended once, and started at most once.
        EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "end codex 41"), 1);
        EXPECT_LE(std::count(host.calls.begin(), host.calls.end(), "which codex"), 1);

        // Once it is over, the next request runs a restart of its own.
        host.calls.clear();
        host.on_pause = nullptr;
        const auto later = gate.run([&] {
            ++second_ran;
            return restart_with_host(host);
        });
        EXPECT_EQ(second_ran, 1);
        EXPECT_EQ(later.ok(), a.ok());
        EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "end codex 41"), 1);
    }
}

}  // namespace
}  // namespace lumora::restart
