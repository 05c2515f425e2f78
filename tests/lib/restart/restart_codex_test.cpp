// The real restart on Linux: stand-in `codex` processes are ended and a new
// one is opened through a stand-in terminal, while a process of another
// name and one of another user stay untouched. When the tests run as root
// the restart itself runs under a user id of its own, so nothing else on
// the machine can be hit; otherwise they refuse to run beside a real Codex.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "lib/restart/platform/linux/own_processes.hpp"
#include "lib/restart/restart.hpp"

namespace lumora::restart {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string comm_of(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

fs::path exe_of(pid_t pid) {
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
}

void become(uid_t uid) {
    if (uid == getuid()) return;
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(126);
}

// Exit status of one of our children once it has ended, within the limit.
std::optional<int> reap(pid_t pid) {
    int status = 0;
    pid_t done = 0;
    eventually([&] { return (done = waitpid(pid, &status, WNOHANG)) != 0; });
    if (done != pid) return std::nullopt;
    return status;
}

class RestartCodexTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Running as root, the restart acts as a user nobody else is.
        acting_uid_ = geteuid() == 0 ? 200000 + static_cast<uid_t>(getpid()) % 100000 : getuid();
        if (acting_uid_ == getuid()) {
            for (const char* name : {"ChatGPT", "Codex", "codex"}) {
                auto found = find_own_processes(name);
                ASSERT_TRUE(found.ok()) << found.error();
                if (!found->empty()) GTEST_SKIP() << "a " << name << " of this user is running";
            }
        }
        std::string pattern = (fs::temp_directory_path() / "lumora-restart-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        for (const char* name : {"codex", "codex-helper"}) {
            fs::copy_file(CODEX_STAND_IN, dir_ / name);
        }
        // Runs what follows -e, in place of a terminal window.
        std::ofstream(dir_ / "stand-in-terminal") << "#!/bin/sh\n[ \"$1\" = -e ] && shift\nexec \"$@\"\n";
        for (const char* name : {"codex", "codex-helper", "stand-in-terminal"}) {
            fs::permissions(dir_ / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
        }
    }

    void TearDown() override {
        if (dir_.empty()) return;
        // Whatever still runs from our folder goes, whoever started it.
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const pid_t pid = std::stoi(name);
            if (exe_of(pid).parent_path() == dir_) kill(pid, SIGKILL);
        }
        for (pid_t pid : children_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        fs::remove_all(dir_);
    }

    // Starts a program of our folder as `uid` and waits until it runs
    // under its own name.
    pid_t start(uid_t uid, const std::string& name, std::vector<std::string> args = {}) {
        const std::string path = (dir_ / name).string();
        std::vector<char*> argv{const_cast<char*>(name.c_str())};
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            become(uid);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        children_.push_back(pid);
        EXPECT_TRUE(eventually([&] { return comm_of(pid) == name.substr(0, 15); })) << name;
        return pid;
    }

    // Runs restart_codex in a child acting as the test user, with our folder
    // first on the search path; gives its JSON or "error: " and the text.
    std::string restart() {
        int report[2];
        EXPECT_EQ(pipe2(report, O_CLOEXEC), 0);
        const pid_t runner = fork();
        if (runner == 0) {
            close(report[0]);
            become(acting_uid_);
            setenv("PATH", (dir_.string() + ":/usr/bin:/bin").c_str(), 1);
            setenv("TERMINAL", (dir_ / "stand-in-terminal").c_str(), 1);
            setenv("DISPLAY", ":lumora-test", 1);
            auto result = restart_codex();
            const std::string text = result ? to_json(*result).dump() : "error: " + result.error();
            ssize_t written = write(report[1], text.data(), text.size());
            _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
        }
        close(report[1]);
        std::string text;
        char buffer[512];
        for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
        close(report[0]);
        int status = 0;
        waitpid(runner, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return text;
    }

    // A codex from our folder, of the acting user, that is none of `known`.
    std::optional<pid_t> new_codex(const std::vector<pid_t>& known) {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const pid_t pid = std::stoi(name);
            if (std::find(known.begin(), known.end(), pid) != known.end()) continue;
            if (comm_of(pid) != "codex" || exe_of(pid) != dir_ / "codex") continue;
            struct stat info {};
            if (stat(entry.path().c_str(), &info) == 0 && info.st_uid == acting_uid_) return pid;
        }
        return std::nullopt;
    }

    uid_t acting_uid_ = 0;
    fs::path dir_;
    std::vector<pid_t> children_;
};

TEST_F(RestartCodexTest, EndsCodexOfThisUserAndOpensItAgain) {
    const pid_t polite = start(acting_uid_, "codex");
    const pid_t stubborn = start(acting_uid_, "codex", {"--ignore-term"});
    const pid_t helper = start(acting_uid_, "codex-helper");
    const bool other_user = acting_uid_ != getuid();
    const pid_t foreign = other_user ? start(getuid(), "codex") : 0;

    EXPECT_EQ(restart(), R"({"killed":true,"started":true,"message":"已重启 ChatGPT/Codex，新配置已生效"})");

    const auto polite_status = reap(polite);
    ASSERT_TRUE(polite_status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*polite_status) && WTERMSIG(*polite_status) == SIGTERM);
    // Shrugging off SIGTERM only buys the grace period.
    const auto stubborn_status = reap(stubborn);
    ASSERT_TRUE(stubborn_status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*stubborn_status) && WTERMSIG(*stubborn_status) == SIGKILL);

    EXPECT_EQ(waitpid(helper, nullptr, WNOHANG), 0) << "a process of another name was ended";
    if (other_user) {
        EXPECT_EQ(waitpid(foreign, nullptr, WNOHANG), 0) << "another user's codex was ended";
    }

    std::optional<pid_t> started;
    ASSERT_TRUE(eventually([&] { return (started = new_codex({polite, stubborn, foreign})).has_value(); }))
        << "codex was not started again";
    // Detached: a session of its own, not ours.
    EXPECT_NE(getsid(*started), getsid(0));

    // Once it is gone and no codex is left to find, nothing is detected.
    kill(*started, SIGKILL);
    ASSERT_TRUE(eventually([&] { return comm_of(*started) != "codex"; }));
    fs::remove(dir_ / "codex");
    EXPECT_EQ(restart(),
              R"({"killed":false,"started":false,"message":"未检测到 ChatGPT/Codex 桌面端或 CLI；配置已写入，请手动启动"})");
    EXPECT_EQ(waitpid(helper, nullptr, WNOHANG), 0);
}

// A terminal that ends at once with a failure (no display it can open)
// started nothing: the restart says so instead of "started".
TEST_F(RestartCodexTest, ATerminalThatEndsAtOnceIsAFailedStart) {
    std::ofstream(dir_ / "stand-in-terminal", std::ios::trunc) << "#!/bin/sh\nexit 1\n";
    EXPECT_EQ(restart(), "error: 启动 Codex CLI 失败: ended at once with exit status 1");
    EXPECT_FALSE(new_codex({}).has_value());
}

}  // namespace
}  // namespace lumora::restart
