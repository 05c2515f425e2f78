/*
 * Runs the built lumora-codex program as a child process against a temporary CODEX_HOME, then
 * checks its exit codes, the JSON on standard output, the text on standard error and the files it
 * leaves. Most calls go through the fixture's run, which puts the program path first and points
 * CODEX_HOME at a folder inside the test's temporary directory. The concurrency test forks and
 * execs the program itself instead, so it can race two runs or kill one. The tests cover an apply,
 * status and clear cycle, reading the key from standard input or a file, refusing bad input with
 * nothing written, the accepted forms of base and key, usage errors, and help and version output.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using lumora::testing::read_file;
using lumora::testing::run_program;
using lumora::testing::TempDir;
using lumora::testing::write_file;

// Each test gets a fresh temporary directory, and the program's home is its codex subfolder. The
// fixture never creates that folder, so it exists only once the program writes there.
class LumoraCodexProgram : public ::testing::Test {
protected:
    TempDir dir_;
    // Must stay declared after dir_, because members initialize in declaration order and home_ is
    // built from dir_.
    fs::path home_ = dir_ / "codex";

    // Returns the program's exit code and both captured streams. The input text is fed to standard
    // input, and CODEX_HOME is set to home_ only for that child.
    lumora::testing::ProgramRun run(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), LUMORA_CODEX_PROGRAM);
        return run_program(args, input, {{"CODEX_HOME", home_.string()}});
    }
};

TEST_F(LumoraCodexProgram, AppliesWithTheKeyFromStandardInputThenClears) {
    // There are two entries, so the status must report modelCount 2. displayName is optional: the
    // second entry has only a slug.
    write_file(dir_ / "models.json", R"([{"slug": "corvane-code", "displayName": "Corvane"}, {"slug": "b"}])");
    // The key arrives on standard input with a trailing newline, which must be stripped before it
    // is stored.
    const auto applied = run({"apply", "--api-base", "https://relay.example", "--models", (dir_ / "models.json").string()},
                             "sk-from-stdin\n");
    ASSERT_EQ(applied.exit_code, 0) << applied.err;
    const json status = json::parse(applied.out);
    EXPECT_EQ(status["applied"], true);
    EXPECT_EQ(status["modelCount"], 2);
    EXPECT_EQ(json::parse(read_file(home_ / "auth.json"))["OPENAI_API_KEY"], "sk-from-stdin");
    // The key must be stored in auth.json but must never appear in the printed status.
    EXPECT_EQ(applied.out.find("sk-from-stdin"), std::string::npos);

    // After an apply, a separate status run reports the provider as lumora.
    const auto status_run = run({"status"});
    ASSERT_EQ(status_run.exit_code, 0);
    EXPECT_EQ(json::parse(status_run.out)["modelProvider"], "lumora");

    // The home had no auth.json before the apply, so clear must remove the file rather than leave
    // the key behind.
    const auto cleared = run({"clear"});
    ASSERT_EQ(cleared.exit_code, 0) << cleared.err;
    EXPECT_EQ(json::parse(cleared.out)["applied"], false);
    EXPECT_FALSE(fs::exists(home_ / "auth.json"));
}

TEST_F(LumoraCodexProgram, ReadsTheKeyFromAFileAndReportsEngineErrors) {
    write_file(dir_ / "models.json", "[]");
    // The trailing CRLF in the key file is trimmed, so sk-file is stored.
    write_file(dir_ / "key", "sk-file\r\n");
    const auto applied = run({"apply", "--api-base", "https://relay.example", "--models", (dir_ / "models.json").string(),
                              "--api-key-file", (dir_ / "key").string()});
    ASSERT_EQ(applied.exit_code, 0) << applied.err;
    EXPECT_EQ(json::parse(read_file(home_ / "auth.json"))["OPENAI_API_KEY"], "sk-file");

    // Input made only of whitespace counts as an empty key. The run exits 1, prints one line on
    // standard error and prints nothing on standard output.
    const auto blank = run({"apply", "--api-base", "https://relay.example", "--models", (dir_ / "models.json").string()},
                           "   \n");
    EXPECT_EQ(blank.exit_code, 1);
    EXPECT_EQ(blank.err, "api_key 为空\n");
    EXPECT_TRUE(blank.out.empty());

    // With the whole home removed there is no backup state, so install must refuse with exit code
    // 1.
    fs::remove_all(home_);
    const auto install = run({"install"});
    EXPECT_EQ(install.exit_code, 1);
    EXPECT_EQ(install.err, "尚无 Lumora 备份状态，请先完成一键授权登录\n");
}

// The app and lumora-codex on one home: runs at once, or killed at any
// point, never cost the user's files. Each run ends with a clear that must
// give them back byte for byte.
TEST_F(LumoraCodexProgram, ConcurrentAndKilledRunsNeverLoseTheUsersFiles) {
    // These are the user's own files, with a non-lumora provider and a token-style auth.json. The
    // final clear of every round must restore them byte for byte.
    const std::string config = "model = \"o3\"\nmodel_provider = \"openai\"\n";
    const std::string auth = "{\"tokens\": {\"refresh_token\": \"r\"}}\n";
    write_file(dir_ / "models.json", R"([{"slug": "a"}, {"slug": "b"}])");
    write_file(dir_ / "key", "sk-second");
    // The racing apply reads its key from a file, so nothing has to be piped to it. Its base
    // differs from the first apply's.
    const std::vector<std::string> second_apply = {LUMORA_CODEX_PROGRAM, "apply", "--api-base", "https://other.example",
                                                   "--models", (dir_ / "models.json").string(), "--api-key-file",
                                                   (dir_ / "key").string()};
    // Forks and execs the program with CODEX_HOME set and its output sent to /dev/null. It returns
    // the child's pid without waiting, so the caller can race it or kill it. If execv fails,
    // _exit(127) ends the child without running the parent's destructors or gtest teardown.
    auto spawn = [&](const std::vector<std::string>& argv) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::setenv("CODEX_HOME", home_.c_str(), 1);
            std::vector<char*> args;
            // execv takes non-const char pointers. The strings in argv outlive the call, and execv
            // never returns on success.
            for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            ::freopen("/dev/null", "w", stdout);
            ::freopen("/dev/null", "w", stderr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        return child;
    };
    // There are sixteen rounds. Even rounds race the second apply against a concurrent clear. Odd
    // rounds kill it after round × 1.5 ms, from 1.5 ms in round 1 to 22.5 ms in round 15, so the
    // kill lands at different points of its run.
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Each round starts from the user's two files alone, then runs a first apply that must
        // succeed. The race therefore always begins from an applied home.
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
        // Whatever the race left behind, one more clear must succeed and give back both files
        // unchanged.
        const auto cleared = run({"clear"});
        ASSERT_EQ(cleared.exit_code, 0) << cleared.err;
        EXPECT_EQ(read_file(home_ / "config.toml"), config);
        EXPECT_EQ(read_file(home_ / "auth.json"), auth);
        // No leftover file whose name holds .tmp- may remain in the home.
        for (const auto& entry : fs::directory_iterator(home_)) {
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
        }
    }
}

// Apply's own input, refused with a message before anything is written:
// the home is not even created. None may hang or abort.
TEST_F(LumoraCodexProgram, RefusesInputItCannotTakeAndWritesNothing) {
    const std::string models = (dir_ / "models.json").string();
    const std::string key = (dir_ / "key").string();
    const std::string folder = dir_.path().string();
    const std::string fifo = (dir_ / "fifo").string();
    // big is 1 MiB of spaces inside brackets, 1,048,578 bytes. That is over the 1 MiB models limit
    // and far over the 64 KiB key limit, so one file serves both cases.
    const std::string big = (dir_ / "big").string();
    const std::string missing = (dir_ / "missing.json").string();
    const std::string locked = (dir_ / "locked.json").string();
    write_file(dir_ / "models.json", R"([{"slug": "a"}])");
    write_file(dir_ / "key", "sk-good\n");
    // Mode 0 makes this file unreadable, but only to a non-root user. That is why it is tried at
    // the end under run_unprivileged.
    write_file(dir_ / "locked.json", "[]");
    ::chmod(locked.c_str(), 0);
    // Opening a FIFO for reading blocks while no writer exists. The program must refuse it as not
    // a regular file instead of hanging.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Just over the larger limit: 1 MiB of a valid JSON array, then more.
    write_file(dir_ / "big", "[" + std::string(1 << 20, ' ') + "]");
    const std::string two_lines = (dir_ / "two-lines").string();
    write_file(two_lines, "sk-one\nsk-two\n");
    const std::string with_nul = (dir_ / "with-nul").string();
    // These are six bytes with a NUL after sk-a. The explicit length keeps the string from
    // stopping at the NUL.
    write_file(with_nul, std::string("sk-a\0b", 6));
    const std::string bad_json = (dir_ / "bad.json").string();
    // A single JSON object rather than an array.
    write_file(bad_json, R"({"slug": "a"})");
    const std::string many = (dir_ / "many.json").string();
    std::string many_models = "[";
    // i runs from 0 through 256, giving 257 models: one over the 256 limit.
    for (int i = 0; i <= 256; ++i) many_models.append(i ? "," : "").append(R"({"slug": "m)").append(std::to_string(i)).append("\"}");
    write_file(many, many_models + "]");
    const std::string bad_model = (dir_ / "bad-model.json").string();
    // The second entry, index 1, has no slug. Only the message up to the item number is checked,
    // so the parser's own wording after it is free.
    write_file(bad_model, R"([{"slug": "a"}, {"displayName": "no slug"}])");
    const std::string newline_slug = (dir_ / "newline-slug.json").string();
    write_file(newline_slug, R"([{"slug": "a"}, {"slug": "b\n[x]"}])");
    const std::string nul_slug = (dir_ / "nul-slug.json").string();
    // The JSON escape decodes to a NUL inside the slug of item 0.
    write_file(nul_slug, R"([{"slug": "a\u0000b"}])");
    const std::string blank_slugs = (dir_ / "blank-slugs.json").string();
    // One slug is a single space and one is empty, so neither counts as non-empty.
    write_file(blank_slugs, R"([{"slug": " "}, {"slug": ""}])");

    const std::string base_message = "api_base 必须是带主机名的 http:// 或 https:// 绝对地址";
    const std::string plain_message = "api_base 不能包含空白、控制字符、引号或反斜杠";
    const std::string key_message = "api_key 必须是一行可见字符（不含空白和控制字符）";
    // Describes one refused apply: the key file if set, otherwise the input given on standard
    // input, and the text standard error must start with.
    struct Case {
        std::string name;
        std::string api_base;
        std::string models;
        std::optional<std::string> key_file;  // else the key comes from standard input
        std::string input;
        std::string message;
    };
    const std::string https = "https://relay.example";
    // A key made only of a byte order mark and CRLF is reported as empty, so the BOM and line
    // ending are stripped before the emptiness check. A lone CR without LF is refused as a control
    // character instead. Item numbers in parse messages count from 0.
    const Case cases[] = {
        {"models is a folder", https, folder, key, "", "读取 " + folder + " 失败: 不是普通文件"},
        {"key file is a folder", https, models, folder, "", "读取 " + folder + " 失败: 不是普通文件"},
        {"models is an endless device", https, "/dev/zero", key, "", "读取 /dev/zero 失败: 不是普通文件"},
        {"key file is an endless device", https, models, "/dev/zero", "", "读取 /dev/zero 失败: 不是普通文件"},
        {"models is a FIFO no one writes", https, fifo, key, "", "读取 " + fifo + " 失败: 不是普通文件"},
        {"models file missing", https, missing, key, "", "读取 " + missing + " 失败: 文件不存在"},
        {"models file over its limit", https, big, key, "", "读取 " + big + " 失败: 超过 1 MiB 上限"},
        {"key file over its limit", https, models, big, "", "读取 " + big + " 失败: 超过 64 KiB 上限"},
        {"key on standard input over its limit", https, models, std::nullopt, std::string((64 << 10) + 1, 'k'),
         "读取 标准输入 失败: 超过 64 KiB 上限"},
        {"more models than a catalog should hold", https, many, key, "", "解析 " + many + " 失败: 超过 256 个模型的上限"},
        {"models not an array", https, bad_json, key, "", "解析 " + bad_json + " 失败: 应为模型的 JSON 数组"},
        {"a model without a slug", https, bad_model, key, "", "解析 " + bad_model + " 失败: 第 1 项: "},
        {"a slug holding a newline", https, newline_slug, key, "", "解析 " + newline_slug + " 失败: 第 1 项: slug 含控制字符"},
        {"a slug holding a NUL", https, nul_slug, key, "", "解析 " + nul_slug + " 失败: 第 0 项: slug 含控制字符"},
        {"only blank slugs", https, blank_slugs, key, "", "解析 " + blank_slugs + " 失败: 没有非空的 slug"},
        {"a port above 65535", "https://relay.example:65536", models, key, "", base_message},
        {"key of two lines", https, models, two_lines, "", key_message},
        {"key holding a NUL", https, models, with_nul, "", key_message},
        {"key with a space inside", https, models, std::nullopt, "sk-a b\n", key_message},
        {"key with a tab", https, models, std::nullopt, "sk-a\t\n", key_message},
        {"key with a no-break space", https, models, std::nullopt, "sk-a\u00a0\n", key_message},
        {"key with a zero-width space", https, models, std::nullopt, "sk-\u200ba\n", key_message},
        {"key with a lone carriage return", https, models, std::nullopt, "sk-a\r", key_message},
        {"key not UTF-8", https, models, std::nullopt, "sk-\xff\n", "api_key 不是有效的 UTF-8 文本"},
        {"key only a byte order mark", https, models, std::nullopt, "\xEF\xBB\xBF\r\n", "api_key 为空"},
        {"ftp", "ftp://relay.example", models, key, "", base_message},
        {"file", "file:///etc/passwd", models, key, "", base_message},
        {"javascript", "javascript:alert(1)", models, key, "", base_message},
        {"no scheme", "relay.example", models, key, "", base_message},
        {"no host", "http://", models, key, "", base_message},
        {"no host, a path", "https:///api", models, key, "", base_message},
        {"a port only", "https://:8443", models, key, "", base_message},
        {"a port that is no number", "https://relay.example:https", models, key, "", base_message},
        {"empty", "", models, key, "", "api_base 为空"},
        {"blank", "   ", models, key, "", "api_base 为空"},
        {"a space", "https://relay.example/a b", models, key, "", plain_message},
        {"leading space", " https://relay.example", models, key, "", plain_message},
        {"a quote", "https://relay.example/\"x", models, key, "", plain_message},
        {"a single quote", "https://relay.example/'x", models, key, "", plain_message},
        {"a newline", "https://relay.example\n[x]", models, key, "", plain_message},
        {"a query", "https://relay.example/?k=v", models, key, "", "api_base 不能包含查询参数或片段 (? #)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"apply", "--api-base", c.api_base, "--models", c.models};
        // Without a key file, the program reads the key from standard input, which here is
        // c.input.
        if (c.key_file) args.insert(args.end(), {"--api-key-file", *c.key_file});
        const auto started = std::chrono::steady_clock::now();
        const auto result = run(args, c.input);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(result.exit_code, 1);
        // rfind at position 0 checks only that standard error starts with the expected message.
        // This leaves room for the system's or parser's wording after it.
        EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
        EXPECT_TRUE(result.err.ends_with("\n")) << result.err;
        // Exactly one newline, so the refusal is a single line even when the refused input held
        // newlines.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
        // Refusals come before any write, so home_ must still not exist.
        EXPECT_FALSE(fs::exists(home_));
        // Each takes a few milliseconds; the bound only tells a hang apart.
        EXPECT_LT(took, std::chrono::seconds(5));
        // Prints each case's time so slow refusals show up in the test log.
        std::printf("%-40s %6.1f ms\n", c.name.c_str(), std::chrono::duration<double, std::milli>(took).count());
    }

    // Permission bits hold for "nobody", not for root.
    lumora::testing::give_to_child_user(dir_.path());
    // The run's exit code and standard error come back joined into one string. The unprivileged
    // user cannot read the mode-0 file, so the system's permission message follows the prefix.
    const std::string unreadable = lumora::testing::run_unprivileged([&] {
        const auto result = run({"apply", "--api-base", https, "--models", locked, "--api-key-file", key});
        return std::to_string(result.exit_code) + " " + result.err;
    });
    EXPECT_EQ(unreadable, "1 读取 " + locked + " 失败: Permission denied\n");
    EXPECT_FALSE(fs::exists(home_));
}

// Each base and key form here must be accepted, and the stored key must equal the expected value
// after trimming.
TEST_F(LumoraCodexProgram, AcceptsEveryFormOfAGoodBaseAndKey) {
    write_file(dir_ / "models.json", R"([{"slug": "a"}])");
    struct Case {
        std::string api_base;
        std::string input;
        std::string key;
    };
    // The bases are an uppercase scheme with a port and trailing slash, an IPv6 host, and a user
    // part with a path. A leading byte order mark and CRLF are stripped from the key, while
    // non-ASCII letters and punctuation are kept.
    const Case cases[] = {
        {"https://relay.example", "sk-plain", "sk-plain"},
        {"HTTP://127.0.0.1:8787/relay/", "\xEF\xBB\xBFsk-bom\r\n", "sk-bom"},
        {"http://[::1]:8787", "sk-测试\n", "sk-测试"},
        {"https://user@relay.example/api/codex/v1", "sk-~!@#$%^&*()\n", "sk-~!@#$%^&*()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.api_base);
        // Each apply writes over the previous case's home, so auth.json must hold this case's key.
        const auto applied = run({"apply", "--api-base", c.api_base, "--models", (dir_ / "models.json").string()},
                                 c.input);
        ASSERT_EQ(applied.exit_code, 0) << applied.err;
        EXPECT_EQ(json::parse(read_file(home_ / "auth.json"))["OPENAI_API_KEY"], c.key);
    }
}

// Every bad command line must exit 2 and print the usage text on standard error.
TEST_F(LumoraCodexProgram, RefusesWrongCalls) {
    // The cases are: no command, an unknown command, a key given on the command line, a flag
    // missing its value, an unknown flag on status, and --models given twice.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"frobnicate"}, {"apply", "--api-key", "sk-visible"}, {"apply", "--api-base"}, {"status", "--x"},
             {"apply", "--api-base", "https://a.example", "--models", "m.json", "--models", "n.json"}}) {
        const auto result = run(args);
        EXPECT_EQ(result.exit_code, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(result.err.find("usage: lumora-codex"), std::string::npos);
    }
}

// Both help spellings and the version go to standard output, with exit 0 and an empty standard
// error.
TEST_F(LumoraCodexProgram, HelpAndVersionGoToStandardOutput) {
    for (const char* flag : {"--help", "-h"}) {
        const auto help = run({flag});
        EXPECT_EQ(help.exit_code, 0) << flag;
        // Only the start of the help text is fixed: it must begin with the status usage line.
        EXPECT_EQ(help.out.rfind("usage: lumora-codex status\n", 0), 0u) << help.out;
        EXPECT_TRUE(help.err.empty()) << help.err;
    }
    const auto version = run({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    // The version line is the program name, a space, LUMORA_PROJECT_VERSION and a newline.
    EXPECT_EQ(version.out, std::string("lumora-codex ") + LUMORA_PROJECT_VERSION + "\n");
    EXPECT_TRUE(version.err.empty()) << version.err;
    // Nothing may follow them.
    EXPECT_EQ(run({"--version", "status"}).exit_code, 2);
}

}  // namespace
