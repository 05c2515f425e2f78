#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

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

class LumoraCodexProgram : public ::testing::Test {
protected:
    TempDir dir_;
    fs::path home_ = dir_ / "codex";

    lumora::testing::ProgramRun run(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), LUMORA_CODEX_PROGRAM);
        return run_program(args, input, {{"CODEX_HOME", home_.string()}});
    }
};

TEST_F(LumoraCodexProgram, AppliesWithTheKeyFromStandardInputThenClears) {
    write_file(dir_ / "models.json", R"([{"slug": "corvane-code", "displayName": "Corvane"}, {"slug": "b"}])");
    const auto applied = run({"apply", "--api-base", "https://relay.example", "--models", (dir_ / "models.json").string()},
                             " sk-from-stdin \n");
    ASSERT_EQ(applied.exit_code, 0) << applied.err;
    const json status = json::parse(applied.out);
    EXPECT_EQ(status["applied"], true);
    EXPECT_EQ(status["modelCount"], 2);
    // One line break removed, nothing else trimmed.
    EXPECT_EQ(json::parse(read_file(home_ / "auth.json"))["OPENAI_API_KEY"], " sk-from-stdin ");
    EXPECT_EQ(applied.out.find("sk-from-stdin"), std::string::npos);

    const auto status_run = run({"status"});
    ASSERT_EQ(status_run.exit_code, 0);
    EXPECT_EQ(json::parse(status_run.out)["modelProvider"], "lumora");

    const auto cleared = run({"clear"});
    ASSERT_EQ(cleared.exit_code, 0) << cleared.err;
    EXPECT_EQ(json::parse(cleared.out)["applied"], false);
    EXPECT_FALSE(fs::exists(home_ / "auth.json"));
}

TEST_F(LumoraCodexProgram, ReadsTheKeyFromAFileAndReportsEngineErrors) {
    write_file(dir_ / "models.json", "[]");
    write_file(dir_ / "key", "sk-file\r\n");
    const auto applied = run({"apply", "--api-base", "https://relay.example", "--models", (dir_ / "models.json").string(),
                              "--api-key-file", (dir_ / "key").string()});
    ASSERT_EQ(applied.exit_code, 0) << applied.err;
    EXPECT_EQ(json::parse(read_file(home_ / "auth.json"))["OPENAI_API_KEY"], "sk-file");

    const auto blank = run({"apply", "--api-base", "x", "--models", (dir_ / "models.json").string()}, "   \n");
    EXPECT_EQ(blank.exit_code, 1);
    EXPECT_EQ(blank.err, "api_key 为空\n");
    EXPECT_TRUE(blank.out.empty());

    fs::remove_all(home_);
    const auto install = run({"install"});
    EXPECT_EQ(install.exit_code, 1);
    EXPECT_EQ(install.err, "尚无 Lumora 备份状态，请先完成一键授权登录\n");
}

// The app and lumora-codex on one home: runs at once, or killed at any
// point, never cost the user's files. Each run ends with a clear that must
// give them back byte for byte.
TEST_F(LumoraCodexProgram, ConcurrentAndKilledRunsNeverLoseTheUsersFiles) {
    const std::string config = "model = \"o3\"\nmodel_provider = \"openai\"\n";
    const std::string auth = "{\"tokens\": {\"refresh_token\": \"r\"}}\n";
    write_file(dir_ / "models.json", R"([{"slug": "a"}, {"slug": "b"}])");
    write_file(dir_ / "key", "sk-second");
    const std::vector<std::string> second_apply = {LUMORA_CODEX_PROGRAM, "apply", "--api-base", "https://other.example",
                                                   "--models", (dir_ / "models.json").string(), "--api-key-file",
                                                   (dir_ / "key").string()};
    auto spawn = [&](const std::vector<std::string>& argv) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::setenv("CODEX_HOME", home_.c_str(), 1);
            std::vector<char*> args;
            for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            ::freopen("/dev/null", "w", stdout);
            ::freopen("/dev/null", "w", stderr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        return child;
    };
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove_all(home_);
        write_file(home_ / "config.toml", config);
        write_file(home_ / "auth.json", auth);
        ASSERT_EQ(run({"apply", "--api-base", "https://relay.example", "--models", (dir_ / "models.json").string()},
                      "sk-first")
                      .exit_code,
                  0);
        const pid_t apply = spawn(second_apply);
        if (round % 2 == 0) {
            // At once with a clear from another process.
            const pid_t clear = spawn({LUMORA_CODEX_PROGRAM, "clear"});
            ::waitpid(clear, nullptr, 0);
        } else {
            // Killed somewhere in its run.
            ::usleep(static_cast<useconds_t>(round * 1500));
            ::kill(apply, SIGKILL);
        }
        ::waitpid(apply, nullptr, 0);
        const auto cleared = run({"clear"});
        ASSERT_EQ(cleared.exit_code, 0) << cleared.err;
        EXPECT_EQ(read_file(home_ / "config.toml"), config);
        EXPECT_EQ(read_file(home_ / "auth.json"), auth);
        for (const auto& entry : fs::directory_iterator(home_)) {
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
        }
    }
}

TEST_F(LumoraCodexProgram, RefusesWrongCalls) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"frobnicate"}, {"apply", "--api-key", "sk-visible"}, {"apply", "--api-base"}, {"status", "--x"}}) {
        const auto result = run(args);
        EXPECT_EQ(result.exit_code, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(result.err.find("usage: lumora-codex"), std::string::npos);
    }
}

TEST_F(LumoraCodexProgram, HelpAndVersionGoToStandardOutput) {
    for (const char* flag : {"--help", "-h"}) {
        const auto help = run({flag});
        EXPECT_EQ(help.exit_code, 0) << flag;
        EXPECT_EQ(help.out.rfind("usage: lumora-codex status\n", 0), 0u) << help.out;
        EXPECT_TRUE(help.err.empty()) << help.err;
    }
    const auto version = run({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, std::string("lumora-codex ") + LUMORA_PROJECT_VERSION + "\n");
    EXPECT_TRUE(version.err.empty()) << version.err;
    // Nothing may follow them.
    EXPECT_EQ(run({"--version", "status"}).exit_code, 2);
}

}  // namespace
