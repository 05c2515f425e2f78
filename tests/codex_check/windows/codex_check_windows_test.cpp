// The check on Windows (under Wine): the stand-in codex.exe, or npm's
// codex.cmd around it, found on PATH; a hanging Codex and its child ended
// by the job object within the time limit; the temporary home removed.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>

#include "codex_check/codex_check.hpp"
#include "codex_check/platform/windows/desktop_app_codex.hpp"
#include "codex_config/config_operations.hpp"
#include "support/temp_dir.hpp"

namespace lumora::codex_check {
namespace {

namespace fs = std::filesystem;
using lumora::testing::ScopedEnv;
using lumora::testing::read_file;
using lumora::testing::TempDir;
using lumora::testing::write_file;

// Default settings with only the time limit changed.
CheckSettings limited_to(int seconds) {
    CheckSettings settings;
    settings.time_limit = std::chrono::seconds(seconds);
    return settings;
}

class WindowsCheck : public ::testing::Test {
protected:
    // Every test starts from an applied config with key sk-ours. Its base path makes the expected
    // request path /api/codex/v1/responses.
    void SetUp() override {
        fs::create_directories(bin_);
        codex_config::CodexCatalogModelInput model;
        model.slug = "gpt-5.2-codex";
        const auto applied = codex_config::apply_codex_config("sk-ours", "https://relay.example/api/codex/v1", {model});
        ASSERT_TRUE(applied) << applied.error();
    }

    // Codex as the user installed it: the stand-in as codex.exe, or a
    // codex.cmd that runs it, as npm installs Codex.
    void install_codex(const std::string& as) {
        // %~dp0 is the folder of the .cmd file and %* passes all arguments on, so the batch file
        // runs the copied program beside it.
        if (as == "codex.cmd") {
            fs::copy_file(LUMORA_STAND_IN_CODEX, bin_ / "stand_in.exe", fs::copy_options::overwrite_existing);
            write_file(bin_ / "codex.cmd", "@\"%~dp0stand_in.exe\" %*\r\n");
        } else {
            fs::copy_file(LUMORA_STAND_IN_CODEX, bin_ / "codex.exe", fs::copy_options::overwrite_existing);
        }
    }

    // True when the lumora folder under LOCALAPPDATA is empty or absent. The error_code overload
    // keeps is_empty from throwing when the folder is missing.
    bool scratch_empty() const {
        std::error_code ec;
        return fs::is_empty(local_ / "lumora", ec) || !fs::exists(local_ / "lumora");
    }

    TempDir dir_;
    fs::path bin_ = dir_.path() / "bin";
    fs::path local_ = dir_.path() / "local";
    // These initialize after dir_, bin_ and local_, in declaration order, and restore the
    // environment when the test ends. FAKE_CODEX_MODE starts out unset.
    ScopedEnv home_{"CODEX_HOME", (dir_.path() / "codex").string()};
    ScopedEnv local_env_{"LOCALAPPDATA", local_.string()};
    // PATH holds only bin_ and system32, so only the program installed in bin_ can be found as
    // codex.
    ScopedEnv path_{"PATH", bin_.string() + ";C:\\windows\\system32"};
    ScopedEnv mode_{"FAKE_CODEX_MODE", std::nullopt};
};

TEST_F(WindowsCheck, PassesOrNamesWhatIsMissing) {
    const struct {
        const char* installed;
        const char* mode;
        Verdict verdict;
        std::string message;
    } cases[] = {
        {"codex.cmd", "", Verdict::passed, "Codex 0.99.0 可用：请求带有 API Key，发往 /api/codex/v1/responses，模型 gpt-5.2-codex"},
        {"codex.exe", "drop-key", Verdict::failed, "Codex 0.99.0 未发送 API Key"},
    };
    for (const auto& c : cases) {
        install_codex(c.installed);
        ScopedEnv mode("FAKE_CODEX_MODE", std::string(c.mode));
        const auto report = check_codex(limited_to(30));
        ASSERT_TRUE(report) << report.error();
        EXPECT_EQ(report->verdict, c.verdict) << c.installed << " " << report->message;
        EXPECT_EQ(report->message, c.message) << c.installed;
        // The report must name the exact file found on PATH, the .cmd or the .exe.
        EXPECT_EQ(report->codex, (bin_ / c.installed).string());
        EXPECT_TRUE(scratch_empty()) << c.installed;
        // Removing it means the next case finds only its own install.
        fs::remove(bin_ / c.installed);
    }
}

TEST_F(WindowsCheck, NoCodexIsSaidPlainly) {
    // Nothing is installed in bin_ and LOCALAPPDATA points into the temporary directory, so the
    // check must report that no codex was found.
    const auto report = check_codex(CheckSettings{});
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->verdict, Verdict::no_codex);
    EXPECT_EQ(report->message, "未找到 Codex（PATH 中没有 codex，也没有 Codex 桌面应用），未检查");
}

TEST_F(WindowsCheck, AHangingCodexAndItsChildEndAtTheTimeLimit) {
    install_codex("codex.exe");
    const fs::path child_pid_file = dir_.path() / "child-pid";
    ScopedEnv mode("FAKE_CODEX_MODE", std::string("hang"));
    ScopedEnv pid_file("FAKE_CODEX_CHILD_PID_FILE", child_pid_file.string());
    const auto started = std::chrono::steady_clock::now();
    // A three-second limit must end a check whose codex would otherwise never finish.
    const auto report = check_codex(limited_to(3));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->verdict, Verdict::failed);
    EXPECT_EQ(report->message, "Codex 0.99.0 在 3 秒内未发出请求");
    EXPECT_LT(took, std::chrono::seconds(3 + 5)) << "bounded by the limit (and Wine's process start)";
    const DWORD child = std::stoul(read_file(child_pid_file));
    // OpenProcess returns null when the child is already gone. Otherwise the child must end within
    // two seconds.
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, child);
    if (process != nullptr) {
        EXPECT_EQ(::WaitForSingleObject(process, 2000), WAIT_OBJECT_0) << "the child was ended with the job";
        ::CloseHandle(process);
    }
    EXPECT_TRUE(scratch_empty());
}

TEST(DesktopAppCodex, IsTheCommandLineCodexBelowThePackageTop) {
    TempDir dir;
    const fs::path package = dir.path() / "OpenAI.Codex_1.0.0.0_x64__2p2nqsd0c76g0";
    write_file(package / "Codex.exe", "the app");
    EXPECT_EQ(codex_in_package(package), fs::path());
    write_file(package / "app" / "resources" / "codex.exe", "the CLI");
    EXPECT_EQ(codex_in_package(package), package / "app" / "resources" / "codex.exe");
}

}  // namespace
}  // namespace lumora::codex_check
