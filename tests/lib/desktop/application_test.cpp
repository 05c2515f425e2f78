// The assembled application over a scripted platform: after the page has
// installed an update and asked for a restart, the program starts again,
// unless the installer that was started will start the new version itself;
// the installer's quit request takes the menu's quit road.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/application.hpp"
#include "fake_web_windows.hpp"
#include "manual_main_loop.hpp"

namespace lumora::desktop {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path program = "/opt/lumora/lumora";

// An update that installs at once; whether its installer starts the
// program afterwards is the case under test.
struct InstallingUpdates final : Updates {
    bool installer_restarts = false;
    bool installed = false;

    Result<nlohmann::ordered_json> check(const std::string&, const std::string&) override {
        return nlohmann::ordered_json(nullptr);
    }
    Status download_and_install(const std::string&, std::int64_t) override {
        installed = true;
        return {};
    }
    void abort_transfers() override {}
    void forget_page(const std::string&) override {}
    std::filesystem::path installed_program() const override { return program; }
    bool installer_starts_program() const override { return installed && installer_restarts; }
};

struct RecordedTray final : Tray {
    std::function<void()> removed;
    ~RecordedTray() override { removed(); }
};

// Runs the page's update dialog by default: download and install, then
// restart, each answered before the next, as the page does.
class ScriptedPlatform final : public Platform {
public:
    explicit ScriptedPlatform(std::filesystem::path folder) : folder_(std::move(folder)) {}

    std::vector<std::filesystem::path> relaunched;
    std::vector<std::string> answers;
    // Window hides, the tray's removal and the loop's end, in their order.
    std::vector<std::string> ending;
    std::function<void(ScriptedPlatform&)> script = [](ScriptedPlatform& platform) {
        platform.send(R"({"command":"updater.download_and_install","args":{"rid":1}})");
        platform.pump([&platform] { return platform.answers.size() == 1; });
        platform.send(R"({"command":"process.restart"})");
    };
    std::function<void()> quit_requested;
    std::vector<std::string> start_failures;

    bool claim_instance(std::function<void()>, std::function<void()> quit) override {
        quit_requested = std::move(quit);
        return true;
    }
    int run(std::function<void()> started) override {
        started();
        script(*this);
        pump([this] { return quit_; });
        return 0;
    }
    void quit() override {
        note_hides();
        ending.push_back("loop ended");
        quit_ = true;
    }
    MainLoop& main_loop() override { return loop_; }
    std::unique_ptr<WebWindows> create_windows(const WebWindowsOptions&) override {
        auto windows = std::make_unique<FakeWebWindows>();
        windows_ = windows.get();
        return windows;
    }
    Result<std::unique_ptr<Tray>> create_tray(std::string_view, TrayEvents) override {
        auto tray = std::make_unique<RecordedTray>();
        tray->removed = [this] {
            note_hides();
            ending.push_back("tray removed");
        };
        return std::unique_ptr<Tray>(std::move(tray));
    }
    std::filesystem::path data_folder() override { return folder_; }
    bool started_at_login() override { return false; }
    bool starts_at_login() override { return false; }
    Status set_starts_at_login(bool) override { return {}; }
    void show_notification(const notification::NotificationRequest&, std::function<void()>) override {}
    void show_start_failure(std::string_view message, std::string_view reason) override {
        start_failures.push_back(std::string(message) + ": " + std::string(reason));
    }
    void relaunch(const std::filesystem::path& installed) override { relaunched.push_back(installed); }

    void send(const std::string& text) {
        windows_->listener->page_message("main", text, [this](const Reply& reply) {
            answers.push_back(reply.ok() ? reply.value().dump() : "error: " + reply.error());
        });
    }
    // The install answers from a worker through the main loop: bounded.
    template <typename Done>
    void pump(Done done) {
        for (int turn = 0; turn < 2000 && !done(); ++turn) {
            loop_.run_pending();
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(done()) << "the page's call was never answered";
    }

private:
    void note_hides() {
        for (; noted_ < windows_->calls.size(); ++noted_) {
            if (windows_->calls[noted_].starts_with("hide ")) {
                ending.push_back(windows_->calls[noted_]);
            }
        }
    }

    std::filesystem::path folder_;
    ManualMainLoop loop_;
    FakeWebWindows* windows_ = nullptr;
    bool quit_ = false;
    std::size_t noted_ = 0;
};

TEST(Application, RestartAfterAnUpdateStartsTheProgramUnlessItsInstallerWill) {
    struct Case {
        bool installer_restarts;
        std::vector<std::filesystem::path> relaunched;
    };
    const Case cases[] = {
        {false, {program}},  // the program file was replaced in place (Linux)
        {true, {}},          // the installer starts the new version (Windows)
    };
    const auto folder = std::filesystem::temp_directory_path() / "lumora-application-test";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installer_restarts ? "installer restarts" : "replaced in place");
        std::filesystem::remove_all(folder);
        ScriptedPlatform platform(folder);
        InstallingUpdates updates;
        updates.installer_restarts = c.installer_restarts;
        EXPECT_EQ(run_application(platform, updates), 0);
        EXPECT_EQ(platform.answers.front(), "null");
        EXPECT_EQ(platform.relaunched, c.relaunched);
    }
    std::filesystem::remove_all(folder);
}

// The installer asks while the main window is up: both windows are hidden
// and the icon removed before the loop ends, and the program ends with 0.
TEST(Application, InstallersQuitRequestHidesTheWindowsAndRemovesTheIconFirst) {
    const auto folder = std::filesystem::temp_directory_path() / "lumora-application-quit-test";
    std::filesystem::remove_all(folder);
    ScriptedPlatform platform(folder);
    platform.script = [](ScriptedPlatform& p) { p.quit_requested(); };
    InstallingUpdates updates;
    EXPECT_EQ(run_application(platform, updates), 0);
    EXPECT_EQ(platform.ending,
              (std::vector<std::string>{"hide main", "hide tray-panel", "tray removed", "loop ended"}));
    EXPECT_TRUE(platform.relaunched.empty());
    std::filesystem::remove_all(folder);
}

// The settings folder cannot be made (a file stands where it goes): the
// user is told, after the windows are gone, and the program ends with 1.
TEST(Application, SettingsFolderThatCannotBeMadeFailsTheStartAndSaysSo) {
    const auto blocker = std::filesystem::temp_directory_path() / "lumora-application-blocked";
    std::filesystem::remove_all(blocker);
    std::ofstream(blocker) << "not a folder";
    ScriptedPlatform platform(blocker / "settings");
    platform.script = [](ScriptedPlatform&) {};
    InstallingUpdates updates;
    EXPECT_EQ(run_application(platform, updates), 1);
    ASSERT_EQ(platform.start_failures.size(), 1u);
    EXPECT_TRUE(platform.start_failures[0].starts_with("error while building Lumora: "))
        << platform.start_failures[0];
    EXPECT_NE(platform.start_failures[0].find("settings"), std::string::npos) << platform.start_failures[0];
    EXPECT_EQ(platform.ending, (std::vector<std::string>{"hide main", "hide tray-panel", "loop ended"}));
    std::filesystem::remove_all(blocker);
}

}  // namespace
}  // namespace lumora::desktop
