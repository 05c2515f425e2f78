// The assembled application over a scripted platform: after the page has
// installed an update and asked for a restart, the program starts again,
// unless the installer that was started will start the new version itself.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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

struct NoTray final : Tray {};

// Runs the page's update dialog: download and install, then restart, each
// answered before the next, as the page does.
class ScriptedPlatform final : public Platform {
public:
    explicit ScriptedPlatform(std::filesystem::path folder) : folder_(std::move(folder)) {}

    std::vector<std::filesystem::path> relaunched;
    std::vector<std::string> answers;

    bool claim_instance(std::function<void()>) override { return true; }
    int run(std::function<void()> started) override {
        started();
        send(R"({"command":"updater.download_and_install","args":{"rid":1}})");
        pump([this] { return answers.size() == 1; });
        send(R"({"command":"process.restart"})");
        pump([this] { return quit_; });
        return 0;
    }
    void quit() override { quit_ = true; }
    MainLoop& main_loop() override { return loop_; }
    std::unique_ptr<WebWindows> create_windows(const WebWindowsOptions&) override {
        auto windows = std::make_unique<FakeWebWindows>();
        windows_ = windows.get();
        return windows;
    }
    Result<std::unique_ptr<Tray>> create_tray(std::string_view, TrayEvents) override {
        return std::unique_ptr<Tray>(std::make_unique<NoTray>());
    }
    std::filesystem::path data_folder() override { return folder_; }
    bool started_at_login() override { return false; }
    bool starts_at_login() override { return false; }
    Status set_starts_at_login(bool) override { return {}; }
    void show_notification(const notification::NotificationRequest&, std::function<void()>) override {}
    void relaunch(const std::filesystem::path& installed) override { relaunched.push_back(installed); }

private:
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

    std::filesystem::path folder_;
    ManualMainLoop loop_;
    FakeWebWindows* windows_ = nullptr;
    bool quit_ = false;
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

}  // namespace
}  // namespace lumora::desktop
