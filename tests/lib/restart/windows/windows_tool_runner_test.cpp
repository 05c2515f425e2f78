// The Windows restart over the real tools and the real search path, with
// stand-ins for ChatGPT.exe, the CLI's codex.exe and npm's codex.cmd.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "lib/restart/platform/windows/windows_tool_runner.hpp"
#include "lib/restart/restart.hpp"
#include "support/temp_dir.hpp"

namespace lumora::restart {
namespace {

namespace fs = std::filesystem;
using lumora::testing::read_file;
using lumora::testing::ScopedEnv;
using lumora::testing::TempDir;
using lumora::testing::write_file;

// Returns the system folder as a narrow path; it follows bin_ on PATH so tools such as taskkill
// stay reachable while bin_ is searched first.
std::string system_folder() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return fs::path(std::wstring(folder, length)).string();
}

// Each test gets a fresh temporary folder with bin_ first on PATH, and LUMORA_STAND_IN_LOG names
// the file that launched programs append their notes to.
class WindowsRestart : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(bin_);
        path_ = std::make_unique<ScopedEnv>("PATH", bin_.string() + ";" + system_folder());
    }
    void TearDown() override {
        // Launched executables otherwise wait up to a minute, so leftovers are force-ended; the
        // result is ignored because none may be running.
        for (const char* image : {"ChatGPT.exe", "codex.exe"}) (void)tools_.run("taskkill", {"/IM", image, "/F"});
    }

    // Copies a built executable into bin_ under the name the restart searches for.
    void install(const char* stand_in, const std::string& name) { fs::copy_file(stand_in, bin_ / name); }

    // The stand-ins' notes, once `count` lines have arrived (10 s at most).
    std::string starts(std::size_t count) {
        std::string text;
        // Polls 200 times at 50 ms intervals and returns whatever it has even if fewer lines came,
        // so the caller's equality check shows the shortfall.
        for (int i = 0; i < 200; ++i) {
            text = read_file(log_);
            if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return text;
    }

    TempDir dir_;
    // Spaces and "&" in the folder: the script launch must quote them for cmd.
    fs::path bin_ = dir_ / "npm global & co";
    fs::path log_ = dir_ / "starts.log";
    // Members are built in declaration order, so this is set before path_ and tools_ exist, and
    // launched programs find it in their environment.
    ScopedEnv log_env_{"LUMORA_STAND_IN_LOG", log_.string()};
    // Held by pointer so PATH is set in SetUp, only after bin_ has been created.
    std::unique_ptr<ScopedEnv> path_;
    WindowsToolRunner tools_;
};

TEST_F(WindowsRestart, TellsWindowedProgramsFromConsoleProgramsAndScripts) {
    install(WINDOWED_STAND_IN, "ChatGPT.exe");
    install(CONSOLE_STAND_IN, "codex.exe");
    write_file(bin_ / "helper.cmd", "@exit /b 0\r\n");
    // Names differ in case to show the lookup ignores case; a .cmd file counts as a script, and a
    // name with no file counts as missing.
    const std::pair<const char*, ProgramKind> cases[] = {
        {"ChatGPT", ProgramKind::windowed}, {"chatgpt", ProgramKind::windowed}, {"codex", ProgramKind::console},
        {"Codex", ProgramKind::console},    {"helper", ProgramKind::script},    {"absent", ProgramKind::missing},
    };
    for (const auto& [name, kind] : cases) EXPECT_EQ(tools_.program_kind(name), kind) << name;
}

TEST_F(WindowsRestart, EndsTheDesktopApplicationAndStartsItFromTheSearchPath) {
    install(WINDOWED_STAND_IN, "ChatGPT.exe");
    // Starts the windowed program first so the restart has something to end; a Window::none launch
    // gives it its own streams, which it logs as "hidden".
    ASSERT_TRUE(tools_.launch("ChatGPT", Window::none).ok());
    ASSERT_EQ(starts(1), "ChatGPT.exe hidden\n");

    // Wine's `where` finds everything and its PowerShell prints nothing, so
    // the Store is absent and the search path decides.
    const auto result = restart_with_tools(tools_);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(result->killed);
    EXPECT_TRUE(result->started);
    EXPECT_EQ(result->message, "已重启 ChatGPT/Codex，新配置已生效");
    // Two lines: one for the start before the restart, one for the start the restart made.
    EXPECT_EQ(starts(2), "ChatGPT.exe hidden\nChatGPT.exe hidden\n");

    // A zero exit from taskkill shows a fresh copy is running after the restart ended the first.
    const auto again = tools_.run("taskkill", {"/IM", "ChatGPT.exe", "/F"});
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->exit_code, 0) << again->out << again->err;
}

TEST_F(WindowsRestart, TheCliFoundAsCodexStartsInAConsoleOfItsOwn) {
    install(CONSOLE_STAND_IN, "codex.exe");
    const auto result = restart_with_tools(tools_);
    ASSERT_TRUE(result.ok()) << result.error();
    // Nothing was running, so nothing was ended, yet the CLI is still started; "console" shows it
    // kept its console's streams.
    EXPECT_FALSE(result->killed);
    EXPECT_TRUE(result->started);
    EXPECT_EQ(starts(1), "codex.exe console\n");
}

TEST_F(WindowsRestart, NpmsCodexCmdRunsThroughTheCommandInterpreter) {
    write_file(bin_ / "codex.cmd", "@echo codex.cmd>> \"%LUMORA_STAND_IN_LOG%\"\r\n");
    const auto result = restart_with_tools(tools_);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(result->started);
    // The script's echo ends its line with CRLF, hence the expected "\r\n".
    EXPECT_EQ(starts(1), "codex.cmd\r\n");
}

// cmd would expand "%PATH%" inside the script's path even when quoted, and
// run something else.
TEST_F(WindowsRestart, AScriptPathThatCmdWouldExpandIsNotRun) {
    const fs::path folder = dir_ / "%PATH%";
    write_file(folder / "codex.cmd", "@echo codex.cmd>> \"%LUMORA_STAND_IN_LOG%\"\r\n");
    ScopedEnv path("PATH", folder.string() + ";" + system_folder());
    // The folder is literally named %PATH%, so the restart must refuse to run the script in it.
    const auto result = restart_with_tools(tools_);
    ASSERT_FALSE(result.ok());
    // rfind from position 0 checks that the error begins with the CLI start-failure prefix; the
    // missing log file shows that nothing ran.
    EXPECT_EQ(result.error().rfind("启动 Codex CLI 失败: ", 0), 0u) << result.error();
    EXPECT_FALSE(fs::exists(log_));
}

}  // namespace
}  // namespace lumora::restart
