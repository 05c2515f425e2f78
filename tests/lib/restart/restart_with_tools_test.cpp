/*
 * Plays restart_with_tools against ScriptedTools, a ToolRunner that turns each call into a text
 * such as "run taskkill /IM ChatGPT.exe /F" and answers it from a list of Steps taken in order.
 * Each Case pairs a script with the result it should give. The test checks that the calls made
 * equal the script's calls exactly, so an extra, missing or reordered call fails even when the
 * result matches. The scripts walk ending three images with taskkill, pausing, trying the Store
 * app and its protocol, then looking each name up with where and starting a candidate that fits.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lib/restart/restart.hpp"

namespace lumora::restart {
namespace {

// One expected tool invocation and what the tool does.
struct Step {
    // Written as describe writes it; a step is used only when this text equals the next call
    // exactly.
    std::string call;
    // exit_code, out and err become the ToolOutput that a run step answers with; the other kinds
    // of call ignore them.
    int exit_code = 0;
    std::string out;
    std::string err;
    // When set, run and launch fail with this text instead of answering; the other calls ignore
    // it.
    std::optional<std::string> start_error;  // the program cannot be started
    // Read only by program_kind; every helper but kind_of leaves it missing.
    ProgramKind kind = ProgramKind::missing;  // what the search path gives
};

// ran, unstartable, step and kind_of build the four shapes of Step; step suits calls whose answer
// is not read, such as quiet runs, pauses and a launch that succeeds.
Step ran(std::string call, int exit_code, std::string out = "", std::string err = "") {
    return Step{std::move(call), exit_code, std::move(out), std::move(err), std::nullopt};
}
Step unstartable(std::string call, std::string error) { return Step{std::move(call), 0, "", "", std::move(error)}; }
Step step(std::string call) { return Step{std::move(call), 0, "", "", std::nullopt}; }
Step kind_of(const std::string& program, ProgramKind kind) {
    return Step{"kind " + program, 0, "", "", std::nullopt, kind};
}

// An empty argument or one with a space is wrapped in double quotes, which gives the start "" and
// "IMAGENAME eq ChatGPT.exe" seen in kStoreLaunch and kTasklist; quotes inside an argument are not
// escaped.
std::string quoted(const std::string& arg) {
    return arg.empty() || arg.find(' ') != std::string::npos ? "\"" + arg + "\"" : arg;
}

// launch passes no arguments, so its text is just the kind and the program.
std::string describe(const std::string& kind, const std::string& program, const std::vector<std::string>& args) {
    std::string text = kind + " " + program;
    // Appended, not " " + text: GCC 12 at -O3 misreads that as an
    // overlapping copy (-Wrestrict, GCC bug 105651).
    for (const std::string& arg : args) text.append(" ").append(quoted(arg));
    return text;
}

// Plays the script: each call is recorded and, when it is the one the
// script expects next, answered with that step's outcome.
class ScriptedTools final : public ToolRunner {
public:
    explicit ScriptedTools(std::vector<Step> script) : script_(std::move(script)) {}

    // An unmatched call answers "unscripted"; a matched one answers its start error when set, or
    // else its exit code and output.
    Result<ToolOutput> run(const std::string& program, const std::vector<std::string>& args) override {
        const Step* s = next(describe("run", program, args));
        if (s == nullptr) return fail("unscripted");
        if (s->start_error) return fail(*s->start_error);
        return ToolOutput{s->exit_code, s->out, s->err};
    }
    // Only records the call and moves the script on; nothing is returned, so a mismatch here shows
    // only in the compared call list.
    void run_quietly(const std::string& program, const std::vector<std::string>& args) override {
        next(describe("quiet", program, args));
    }
    // An unscripted kind query answers missing, so a call out of order reads as the program not
    // being found.
    ProgramKind program_kind(const std::string& program) override {
        const Step* s = next("kind " + program);
        return s == nullptr ? ProgramKind::missing : s->kind;
    }
    // new_console is written as launch-console and any other window as plain launch; the outcome
    // follows the same rules as run.
    Status launch(const std::string& program, Window window) override {
        const Step* s = next(describe(window == Window::new_console ? "launch-console" : "launch", program, {}));
        if (s == nullptr) return fail("unscripted");
        if (s->start_error) return fail(*s->start_error);
        return {};
    }
    // Written as a count of milliseconds, so a 400 ms pause is recorded as "pause 400".
    void pause(std::chrono::milliseconds duration) override {
        next("pause " + std::to_string(duration.count()));
    }

    // Every call in order, matched or not.
    std::vector<std::string> calls;

private:
    // Advances only on an exact match. On the first mismatch the position jumps to the end, so
    // every later call is unscripted too and the script cannot fall back into step. For example,
    // with script [a, b] and calls a, c, b, a gets its step while c and b both get null.
    const Step* next(std::string call) {
        calls.push_back(call);
        if (position_ < script_.size() && script_[position_].call == call) return &script_[position_++];
        position_ = script_.size();
        return nullptr;
    }

    std::vector<Step> script_;
    std::size_t position_ = 0;
};

// The error text used wherever a program cannot be started.
const std::string kNoFile = "The system cannot find the file specified. (os error 2)";

// Exact call texts as describe writes them; a change of program, argument order or quoting in the
// code under test breaks the comparison with these.
const std::string kKillChatGPT = "run taskkill /IM ChatGPT.exe /F";
const std::string kKillCodexApp = "run taskkill /IM Codex.exe /F";
const std::string kKillCodex = "run taskkill /IM codex.exe /F";
const std::string kStoreQuery = R"(run powershell -NoProfile -Command "(Get-AppxPackage -Name OpenAI.Codex) -ne $null")";
const std::string kStoreLaunch = R"(quiet cmd /C start "" shell:AppsFolder\OpenAI.Codex_2p2nqsd0c76g0!App)";
const std::string kProtocolLaunch = R"(quiet cmd /C start "" codex:)";
const std::string kTasklist = R"(run tasklist /FI "IMAGENAME eq ChatGPT.exe" /NH)";
const std::string kWhereChatGPT = "run cmd /C where ChatGPT";
const std::string kWhereCodexApp = "run cmd /C where Codex";
const std::string kWhereCodex = "run cmd /C where codex";

// A taskkill that found no process: exit 128 with the not-found text on standard error.
Step not_found(const std::string& call, const std::string& image) {
    return ran(call, 128, "", "ERROR: The process \"" + image + "\" not found.\r\n");
}
// A taskkill that ended the image: exit 0 with the success text on standard output.
Step ended(const std::string& call, const std::string& image) {
    return ran(call, 0, "SUCCESS: The process \"" + image + "\" with PID 4242 has been terminated.\r\n");
}
// The Store query's answer is the standard output "True" or "False" with a CRLF; one case shows a
// non-zero exit counting as missing even with "True".
const Step kStoreMissing = ran(kStoreQuery, 0, "False\r\n");
const Step kStorePresent = ran(kStoreQuery, 0, "True\r\n");
// kNotListed and kListed answer the tasklist check made after a Store launch; in the cases only
// kListed leads to started being true.
const Step kNotListed = ran(kTasklist, 0, "INFO: No tasks are running which match the specified criteria.\r\n");
const Step kListed = ran(kTasklist, 0, "\r\nChatGPT.exe                  9876 Console                    1    210,512 K\r\n");

// Each name is answered not found, so nothing is ended and, in the cases that use it, no pause
// follows.
std::vector<Step> none_running() {
    return {not_found(kKillChatGPT, "ChatGPT.exe"), not_found(kKillCodexApp, "Codex.exe"),
            not_found(kKillCodex, "codex.exe")};
}
// where finds none of the three names: exit 1 with its info text on standard error.
std::vector<Step> nothing_on_path() {
    return {ran(kWhereChatGPT, 1, "", "INFO: Could not find files for the given pattern(s).\r\n"),
            ran(kWhereCodexApp, 1, "", "INFO: Could not find files for the given pattern(s).\r\n"),
            ran(kWhereCodex, 1, "", "INFO: Could not find files for the given pattern(s).\r\n")};
}
// Concatenates script parts in order, so a case can be built from the shared pieces above.
std::vector<Step> join(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The messages restart_result gives for killed/started of true/true, false/true, true/false and
// false/false.
const char* const kRestarted = "已重启 ChatGPT/Codex，新配置已生效";
const char* const kStarted = "已启动 ChatGPT/Codex，新配置已生效";
const char* const kEndedOnly = "已结束旧进程，但未能自动启动；请手动打开 ChatGPT（Codex）桌面端";
const char* const kNothing = "未检测到 ChatGPT/Codex 桌面端或 CLI；配置已写入，请手动启动";

struct Case {
    const char* name;
    std::vector<Step> script;
    // killed and started are checked only when the case does not fail.
    bool killed = false;
    bool started = false;
    std::string outcome;  // the message, or the error text when `fails`
    bool fails = false;
};

// success and failure set fails to match which of the two built the case.
Case success(const char* name, std::vector<Step> script, bool killed, bool started, std::string message) {
    return Case{name, std::move(script), killed, started, std::move(message), false};
}
Case failure(const char* name, std::vector<Step> script, std::string error) {
    return Case{name, std::move(script), false, false, std::move(error), true};
}

// As the scripts show, 400 ms follow ending anything and 700 ms follow each Store or protocol
// launch before tasklist is checked. taskkill texts count as not running or ended by their words,
// in any letter case or in Chinese, and access denied counts as neither. A desktop candidate that
// cannot start or is a console or script program is skipped, and codex starts in a console of its
// own. An unstartable where for Codex is skipped, but for codex it is an error, as is any other
// taskkill failure.
std::vector<Case> cases() {
    return {
        success("nothing installed or running", join({none_running(), {kStoreMissing}, nothing_on_path()}), false,
                false, kNothing),
        success("ChatGPT running, Store launch brings it back",
                {ended(kKillChatGPT, "ChatGPT.exe"), not_found(kKillCodexApp, "Codex.exe"),
                 not_found(kKillCodex, "codex.exe"), step("pause 400"), kStorePresent, step(kStoreLaunch),
                 step("pause 700"), kListed},
                true, true, kRestarted),
        success("Store launch needs the codex: protocol",
                join({none_running(),
                      {kStorePresent, step(kStoreLaunch), step("pause 700"), kNotListed, step(kProtocolLaunch),
                       step("pause 700"), kListed}}),
                false, true, kStarted),
        success("Store launch never brings ChatGPT up, nothing else found",
                join({{ended(kKillChatGPT, "ChatGPT.exe"), not_found(kKillCodexApp, "Codex.exe"),
                       not_found(kKillCodex, "codex.exe"), step("pause 400"), kStorePresent, step(kStoreLaunch),
                       step("pause 700"), kNotListed, step(kProtocolLaunch), step("pause 700"),
                       unstartable(kTasklist, kNoFile)},
                      nothing_on_path()}),
                true, false, kEndedOnly),
        success("access denied in English names the image",
                join({{ran(kKillChatGPT, 1, "",
                           "ERROR: The process \"ChatGPT.exe\" with PID 812 could not be terminated.\r\n"
                           "Reason: Access is denied.\r\n"),
                       not_found(kKillCodexApp, "Codex.exe"), not_found(kKillCodex, "codex.exe"), kStoreMissing},
                      nothing_on_path()}),
                false, false, kNothing),
        success("access denied in Chinese names the image",
                join({{ran(kKillChatGPT, 1, "",
                           "错误: 无法终止 PID 为 812 的进程 \"ChatGPT.exe\"。\r\n原因: 拒绝访问。\r\n"),
                       not_found(kKillCodexApp, "Codex.exe"), not_found(kKillCodex, "codex.exe"), kStoreMissing},
                      nothing_on_path()}),
                false, false, kNothing),
        success("not-running texts in any case and script",
                join({{ran(kKillChatGPT, 128, "", "错误: 没有找到进程。\r\n"),
                       ran(kKillCodexApp, 1, "ERROR: PROCESS NOT RUNNING\r\n"),
                       ran(kKillCodex, 1, "Could Not Find a match\r\n"), kStoreMissing},
                      nothing_on_path()}),
                false, false, kNothing),
        success("Chinese success text; desktop candidates that cannot start are skipped",
                {ran(kKillChatGPT, 1, "成功: 已终止进程。\r\n"), not_found(kKillCodexApp, "Codex.exe"),
                 not_found(kKillCodex, "codex.exe"), step("pause 400"), unstartable(kStoreQuery, kNoFile),
                 ran(kWhereChatGPT, 0, "C:\\Apps\\ChatGPT.exe\r\n"), kind_of("ChatGPT", ProgramKind::windowed),
                 unstartable("launch ChatGPT", kNoFile),
                 unstartable(kWhereCodexApp, kNoFile), ran(kWhereCodex, 1)},
                true, false, kEndedOnly),
        success("PowerShell failing means no Store app; ChatGPT found and started",
                join({none_running(), {ran(kStoreQuery, 1, "True\r\n"), ran(kWhereChatGPT, 0),
                                       kind_of("ChatGPT", ProgramKind::windowed), step("launch ChatGPT")}}),
                false, true, kStarted),
        success("command-line tool started in a console of its own",
                {not_found(kKillChatGPT, "ChatGPT.exe"), ended(kKillCodexApp, "codex.exe"),
                 not_found(kKillCodex, "codex.exe"), step("pause 400"), kStoreMissing, ran(kWhereChatGPT, 1),
                 ran(kWhereCodexApp, 1), ran(kWhereCodex, 0, "C:\\Tools\\codex.exe\r\n"),
                 step("launch-console codex")},
                true, true, kRestarted),
        // `where` ignores letter case: "Codex" finds the CLI, which must not
        // start hidden; it starts in a console of its own in the next step.
        success("the CLI's codex.exe found as Codex",
                join({none_running(), {kStoreMissing, ran(kWhereChatGPT, 1), ran(kWhereCodexApp, 0),
                                       kind_of("Codex", ProgramKind::console), ran(kWhereCodex, 0),
                                       step("launch-console codex")}}),
                false, true, kStarted),
        success("npm's codex.cmd found as Codex, and a ChatGPT that is a console program",
                join({none_running(), {kStoreMissing, ran(kWhereChatGPT, 0), kind_of("ChatGPT", ProgramKind::console),
                                       ran(kWhereCodexApp, 0), kind_of("Codex", ProgramKind::script),
                                       ran(kWhereCodex, 0), step("launch-console codex")}}),
                false, true, kStarted),
        failure("taskkill cannot be started", {unstartable(kKillChatGPT, kNoFile)},
                "无法执行 taskkill (ChatGPT.exe): " + kNoFile),
        failure("non-zero exit with empty output", {ran(kKillChatGPT, 1)}, "结束 ChatGPT.exe 失败: "),
        failure("unknown failure stops at that name",
                {ended(kKillChatGPT, "ChatGPT.exe"), ran(kKillCodexApp, 1, "noise\r\n", "  ERROR: Invalid syntax.\r\n")},
                "结束 Codex.exe 失败: ERROR: Invalid syntax."),
        failure("detail from standard output when standard error is blank",
                {not_found(kKillChatGPT, "ChatGPT.exe"), ran(kKillCodexApp, 1, " Zugriff verweigert \r\n", " \r\n")},
                "结束 Codex.exe 失败: Zugriff verweigert"),
        failure("legacy code page output is decoded as UTF-8", {ran(kKillChatGPT, 1, "", "\xB4\xED\xCE\xF3\r\n")},
                "结束 ChatGPT.exe 失败: \uFFFD\uFFFD\uFFFD\uFFFD"),
        failure("where cannot be started for codex",
                join({none_running(), {kStoreMissing, ran(kWhereChatGPT, 1), unstartable(kWhereCodexApp, kNoFile),
                                       unstartable(kWhereCodex, kNoFile)}}),
                "无法查找 codex CLI: " + kNoFile),
        failure("codex found but not startable",
                join({none_running(), {kStoreMissing}, {nothing_on_path()[0], nothing_on_path()[1]},
                      {ran(kWhereCodex, 0, "C:\\Users\\u\\AppData\\Roaming\\npm\\codex\r\n"),
                       unstartable("launch-console codex", kNoFile)}}),
                "启动 Codex CLI 失败: " + kNoFile),
    };
}

// Each case gets a fresh ScriptedTools, since its position and call list belong to one script.
TEST(RestartWithTools, FollowsTheScriptOfEachCase) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        ScriptedTools tools(c.script);
        const auto result = restart_with_tools(tools);

        std::vector<std::string> expected;
        // The expected calls are only the script's calls, so every step must be used, in order,
        // and none added.
        for (const Step& s : c.script) expected.push_back(s.call);
        EXPECT_EQ(tools.calls, expected);

        if (c.fails) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), c.outcome);
        } else {
            // The error is printed only if a run meant to succeed failed.
            ASSERT_TRUE(result.ok()) << result.error();
            EXPECT_EQ(result->killed, c.killed);
            EXPECT_EQ(result->started, c.started);
            EXPECT_EQ(result->message, c.outcome);
        }
    }
}

}  // namespace
}  // namespace lumora::restart
