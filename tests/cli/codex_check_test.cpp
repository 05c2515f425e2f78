// `lumora-codex check` against stand-in `codex` commands on PATH: one that
// sends what apply wrote, one that drops the bearer token, one that asks
// another endpoint, one that exits at once and one that hangs with a child.
// Each gives its verdict in time, ends what it started and leaves no
// temporary home behind.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using lumora::testing::read_file;
using lumora::testing::run_program;
using lumora::testing::TempDir;
using lumora::testing::write_file;

// A process that has ended may stay a zombie until whoever inherited it reaps it.
bool runs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

class CodexCheck : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(dir_ / "models.json", R"([{"slug": "gpt-5.2-codex"}, {"slug": "gpt-5-mini"}])");
        const auto applied = run({"apply", "--api-base", "https://relay.example", "--models", (dir_ / "models.json").string()},
                                 {}, "sk-check-key\n");
        ASSERT_EQ(applied.exit_code, 0) << applied.err;
        fs::create_directories(bin_);
        fs::create_directories(scratch_);
        std::ofstream(bin_ / "codex") << "#!/bin/sh\nexec " LUMORA_NODE " " LUMORA_STAND_IN_CODEX " \"$@\"\n";
        fs::permissions(bin_ / "codex", fs::perms::owner_all);
    }

    lumora::testing::ProgramRun run(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                                    const std::string& input = "") {
        args.insert(args.begin(), LUMORA_CODEX_PROGRAM);
        env["CODEX_HOME"] = home_.string();
        env["XDG_CACHE_HOME"] = cache_.string();
        // the check says nothing until its verdict, which may take its whole time limit
        return run_program(args, input, env, 90'000);
    }

    lumora::testing::ProgramRun check(const std::string& mode, const std::string& time_limit = "20") {
        return run({"check", "--time-limit", time_limit},
                   {{"PATH", bin_.string() + ":/usr/bin:/bin"}, {"FAKE_CODEX_MODE", mode},
                    {"FAKE_CODEX_CHILD_PID_FILE", (dir_ / "child.pid").string()}});
    }

    TempDir dir_;
    fs::path home_ = dir_ / "codex";
    fs::path bin_ = dir_ / "bin";
    fs::path cache_ = dir_ / "cache";
    // where the check keeps its temporary homes
    fs::path scratch_ = cache_ / "lumora";
};

TEST_F(CodexCheck, PassesWhenCodexSendsTheKeyToTheEndpointWithACatalogModel) {
    const std::string config_before = read_file(home_ / "config.toml");
    const auto result = check("");
    ASSERT_EQ(result.exit_code, 0) << result.err << result.out;
    const json report = json::parse(result.out);
    EXPECT_EQ(report["result"], "passed");
    EXPECT_EQ(report["version"], "0.99.0");
    EXPECT_EQ(report["codex"], (bin_ / "codex").string());
    EXPECT_EQ(report["message"], "Codex 0.99.0 可用：请求带有 API Key，发往 /api/codex/v1/responses，模型 gpt-5.2-codex");
    // the real home is only read; the temporary one is gone
    EXPECT_EQ(read_file(home_ / "config.toml"), config_before);
    EXPECT_TRUE(fs::is_empty(scratch_));
}

TEST_F(CodexCheck, NamesWhatCodexGotWrong) {
    for (const auto& [mode, message] : std::vector<std::pair<std::string, std::string>>{
             {"drop-key", "Codex 0.99.0 未发送 API Key"},
             {"chat", "Codex 0.99.0 请求了 /api/codex/v1/chat/completions，而不是写入的 /api/codex/v1/responses（wire_api \"responses\"）"},
             {"exit", "Codex 0.99.0 未发出请求就退出了（退出码 3）: Error: stand-in codex refuses to run"},
         }) {
        const auto result = check(mode);
        EXPECT_EQ(result.exit_code, 1) << mode;
        const json report = json::parse(result.out);
        EXPECT_EQ(report["result"], "failed") << mode;
        EXPECT_EQ(report["message"], message) << mode;
        EXPECT_TRUE(fs::is_empty(scratch_)) << mode;
    }
}

TEST_F(CodexCheck, EndsACodexThatHangsAndEverythingItStartedWithinTheLimit) {
    // long enough for node to start its child on a busy machine
    const auto started = std::chrono::steady_clock::now();
    const auto result = check("hang", "10");
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(json::parse(result.out)["message"], "Codex 0.99.0 在 10 秒内未发出请求");
    // the limit, and a second for the polite end
    EXPECT_LT(took, std::chrono::seconds(12));
    const std::string pid_text = read_file(dir_ / "child.pid");
    ASSERT_FALSE(pid_text.empty()) << "the stand-in did not start its child in time";
    EXPECT_FALSE(runs(std::stoi(pid_text))) << "the stand-in's own child still runs";
    EXPECT_TRUE(fs::is_empty(scratch_));
}

TEST_F(CodexCheck, AStoppedCheckEndsTheCodexItStarted) {
    for (const int signal_number : {SIGTERM, SIGINT}) {
        std::filesystem::remove(dir_ / "child.pid");
        const pid_t check_pid = ::fork();
        if (check_pid == 0) {
            ::setenv("CODEX_HOME", home_.c_str(), 1);
            ::setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
            ::setenv("PATH", (bin_.string() + ":/usr/bin:/bin").c_str(), 1);
            ::setenv("FAKE_CODEX_MODE", "hang", 1);
            ::setenv("FAKE_CODEX_CHILD_PID_FILE", (dir_ / "child.pid").c_str(), 1);
            ::execl(LUMORA_CODEX_PROGRAM, LUMORA_CODEX_PROGRAM, "check", "--time-limit", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::string pid_text;
        for (int i = 0; i < 300 && pid_text.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (fs::exists(dir_ / "child.pid")) pid_text = read_file(dir_ / "child.pid");
        }
        ::kill(check_pid, signal_number);
        int status = 0;
        ::waitpid(check_pid, &status, 0);
        ASSERT_FALSE(pid_text.empty()) << "the stand-in did not start its child";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        const pid_t child = std::stoi(pid_text);
        for (int i = 0; i < 40 && runs(child); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(runs(child)) << "signal " << signal_number << ": the stand-in's child outlived the check";
    }
    // the stopped checks left their folders; the next check removes them once they are old
    ASSERT_FALSE(fs::is_empty(scratch_));
    for (const auto& entry : fs::directory_iterator(scratch_)) {
        fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::minutes(20));
    }
    EXPECT_EQ(check("").exit_code, 0);
    EXPECT_TRUE(fs::is_empty(scratch_));
}

// The real Codex CLI at the version scripts/setup.sh --tests pins, on a
// home our apply wrote.
TEST_F(CodexCheck, PassesWithTheRealCodexCli) {
    const fs::path real_bin = LUMORA_REAL_CODEX_BIN;
    if (!fs::exists(real_bin / "codex")) GTEST_SKIP() << "no real Codex CLI in " << real_bin << " (scripts/setup.sh --tests)";
    const auto started = std::chrono::steady_clock::now();
    const auto result = run({"check", "--time-limit", "60"}, {{"PATH", real_bin.string() + ":/usr/bin:/bin"}});
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("the check with the real Codex CLI took %.1f s from start to verdict\n", took);
    ASSERT_EQ(result.exit_code, 0) << result.err << result.out;
    const json report = json::parse(result.out);
    EXPECT_EQ(report["result"], "passed");
    EXPECT_EQ(report["version"], "0.177.3");
    EXPECT_EQ(report["message"], "Codex 0.177.3 可用：请求带有 API Key，发往 /api/codex/v1/responses，模型 gpt-5.2-codex");
    EXPECT_TRUE(fs::is_empty(scratch_));
}

// The real Codex reads what clear leaves: an auth.json link whose target
// did not exist before apply must not be left pointing at an empty file,
// which Codex cannot parse.
TEST(RealCodexAfterClear, ReadsTheLoginThroughALinkWhoseTargetApplyCreated) {
    const fs::path real_bin = LUMORA_REAL_CODEX_BIN;
    if (!fs::exists(real_bin / "codex")) GTEST_SKIP() << "no real Codex CLI in " << real_bin << " (scripts/setup.sh --tests)";
    TempDir dir;
    const fs::path home = dir / "codex";
    fs::create_directories(home);
    fs::create_symlink(dir / "auth-target.json", home / "auth.json");
    write_file(dir / "models.json", R"([{"slug": "gpt-5.2-codex"}])");
    const std::map<std::string, std::string> env{{"CODEX_HOME", home.string()}};
    const auto applied = run_program({LUMORA_CODEX_PROGRAM, "apply", "--api-base", "https://relay.example", "--models",
                                      (dir / "models.json").string()},
                                     "sk-link-key\n", env);
    ASSERT_EQ(applied.exit_code, 0) << applied.err;
    ASSERT_TRUE(fs::exists(dir / "auth-target.json"));
    ASSERT_EQ(run_program({LUMORA_CODEX_PROGRAM, "clear"}, "", env).exit_code, 0);

    EXPECT_TRUE(fs::is_symlink(home / "auth.json"));
    EXPECT_FALSE(fs::exists(dir / "auth-target.json"));
    const auto status = run_program({(real_bin / "codex").string(), "login", "status"}, "", env, 60'000);
    const std::string said = status.out + status.err;
    EXPECT_NE(said.find("Not logged in"), std::string::npos) << said;
    EXPECT_EQ(said.find("Error checking login status"), std::string::npos) << said;
}

TEST_F(CodexCheck, SaysPlainlyWhenThereIsNoCodexAndRefusesWithoutAnApply) {
    const auto none = run({"check"}, {{"PATH", (dir_ / "empty").string()}});
    EXPECT_EQ(none.exit_code, 0);
    const json report = json::parse(none.out);
    EXPECT_EQ(report["result"], "no-codex");
    EXPECT_EQ(report["message"], "未找到 Codex（PATH 中没有 codex），未检查");

    ASSERT_EQ(run({"clear"}).exit_code, 0);
    const auto cleared = check("");
    EXPECT_EQ(cleared.exit_code, 1);
    EXPECT_EQ(cleared.err, "Codex 配置未写入，没有可检查的内容\n");
}

}  // namespace
