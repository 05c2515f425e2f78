/*
 * Runs the application once on a platform of its own that keeps everything in a temporary folder,
 * and checks six steps of WebView2 and the bridge while it runs. SelfTestPlatform wraps the real
 * Win32 platform, gives the application ProbeWindows, which sees every page message first, and
 * keeps the tray's events. Both feed SelfTest, which records the first outcome of each step and
 * quits the loop once every step has one. Pages that report bridge.ready get a script, and the
 * scripts answer through self-test.report, which never reaches the shell. A 90 s timer and a 250
 * ms poll for a missing runtime fail whatever is left, and run_self_test prints the summary and
 * removes the folder.
 */
#include "desktop/platform/windows/self_test.hpp"

#include <windows.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "desktop/application.hpp"
#include "desktop/platform/windows/win32_web_windows.hpp"
#include "desktop/window_definitions.hpp"
#include "lib/update/current_executable.hpp"

namespace lumora::desktop {
namespace {

// The steps, in the order they are printed.
enum Step { environment, main_loaded, tray_loaded, main_round_trip, tray_refusal, broadcast, step_count };
// Indexed by Step, so these names must stay in the enum's order.
constexpr std::array<const char*, step_count> step_names{
    "WebView2 environment created",
    "main page loaded",
    "tray-panel page loaded",
    "main page: codex_config_status answered",
    "tray-panel page: install_codex_config refused",
    "main page: broadcast event tray-usage-refresh received",
};
// Used both for the timer set in SelfTestPlatform::run and in the failure text, for example
// "nothing within 90 s".
constexpr auto time_limit = std::chrono::seconds(90);
// Sent by the scripts below, taken by the self-test before the shell sees it.
constexpr std::string_view report_command = "self-test.report";

// Run in the pages through the bridge they were given.
constexpr char status_script[] = R"((() => {
  const bridge = window.__LUMORA_BRIDGE__;
  const report = (args) => bridge.invoke('self-test.report', args);
  bridge.invoke('codex_config_status').then(
    (status) => report({ step: 'status', ok: status !== null && typeof status.applied === 'boolean',
                         detail: JSON.stringify(status) }),
    (error) => report({ step: 'status', ok: false, detail: error.message }));
  bridge.listen('tray-usage-refresh', () => report({ step: 'event', ok: true, detail: '' }))
    .then(() => report({ step: 'listening', ok: true, detail: '' }));
})())";
// Passes only when the call is rejected with exactly this message; if the call resolves, the tray
// page was allowed to install, and that is a failure.
constexpr char refusal_script[] = R"((() => {
  const bridge = window.__LUMORA_BRIDGE__;
  const report = (args) => bridge.invoke('self-test.report', args);
  bridge.invoke('install_codex_config').then(
    () => report({ step: 'refusal', ok: false, detail: 'the tray panel page installed' }),
    (error) => report({ step: 'refusal', ok: error.message === '`install_codex_config` is not allowed',
                        detail: error.message }));
})())";

// Tries up to 10 random names. create_directory returns false both for a name that exists and for
// an error, so either one leads to another try; after ten tries, the empty path tells
// run_self_test to give up.
std::filesystem::path make_temporary_folder() {
    std::random_device random;
    std::error_code ignored;
    for (int attempt = 0; attempt < 10; ++attempt) {
        auto folder = std::filesystem::temp_directory_path(ignored) /
                      ("lumora-self-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(folder, ignored)) {
            return folder;
        }
    }
    return {};
}

// Keeps one optional outcome per step: empty while pending, true for passed, false for failed.
// windows_ and tray_events_ are filled in from outside, by ProbeWindows and by
// SelfTestPlatform::create_tray.
class SelfTest {
public:
    SelfTest(Win32Platform& platform, std::filesystem::path folder) : platform_(platform), folder_(std::move(folder)) {}

    void pass(Step step) { settle(step, true, ""); }
    void fail(Step step, const std::string& why) { settle(step, false, why); }

    void settle(Step step, bool ok, const std::string& why) {
        // Only the first outcome of a step counts: a later pass or fail is neither recorded nor
        // printed. This lets time_out fail every step without touching the ones that already
        // passed.
        if (results_[step]) {
            return;
        }
        results_[step] = ok;
        std::printf("self-test: %s: %s%s%s\n", step_names[step], ok ? "ok" : "FAILED", why.empty() ? "" : ": ",
                    why.c_str());
        std::fflush(stdout);
        // Quits as soon as every step has an outcome, so a full pass ends well before the time
        // limit.
        bool done = true;
        for (const auto& result : results_) {
            done = done && result.has_value();
        }
        if (done) {
            platform_.quit();
        }
    }

    // Whatever has not happened by then fails.
    void time_out() {
        // A known missing-runtime code gives the environment step an exact reason before the
        // general failures below.
        if (windows_ != nullptr) {
            if (const auto code = windows_->runtime_missing_code()) {
                char text[64];
                std::snprintf(text, sizeof(text), "no WebView2 runtime (0x%08lX)", static_cast<unsigned long>(*code));
                fail(environment, text);
            }
        }
        // results_[environment] == false holds only when the environment step really failed. An
        // unsettled environment step gets the timeout text and fails with it in this same loop.
        // Afterwards every step is settled, so settle quits the loop.
        for (int step = 0; step < step_count; ++step) {
            fail(static_cast<Step>(step), results_[environment] == false
                                              ? "no WebView2 environment"
                                              : "nothing within " + std::to_string(time_limit.count()) + " s");
        }
    }

    // A step with no outcome counts as failed: 5 passes and one pending step print "5 passed, 1
    // failed" and return 1.
    int summary() const {
        int passed = 0;
        int failed = 0;
        for (const auto& result : results_) {
            (result && *result ? passed : failed) += 1;
        }
        std::printf("self-test: %d passed, %d failed\n", passed, failed);
        std::fflush(stdout);
        return failed == 0 ? 0 : 1;
    }

    // A page called bridge.ready: its bridge works; the calls follow.
    void page_ready(const std::string& label) {
        // Any page calling bridge.ready proves the environment works; for the second page, settle
        // ignores the repeated pass.
        pass(environment);
        if (label == main_label) {
            pass(main_loaded);
            // The scripts run only after the page's bridge is ready, so window.__LUMORA_BRIDGE__
            // exists when they use it.
            windows_->run_script(label, status_script);
        } else if (label == tray_panel_label) {
            pass(tray_loaded);
            windows_->run_script(label, refusal_script);
        }
    }

    void report(const std::string& label, const nlohmann::json& args) {
        // Missing fields fall back to these defaults; a report without a step matches no branch
        // below and is ignored.
        const std::string step = args.value("step", "");
        const bool ok = args.value("ok", false);
        const std::string detail = args.value("detail", "");
        // The main page's script reports status, listening and event. It sends listening only
        // after its listen call has resolved, so the simulated hover cannot raise the broadcast
        // before the page can receive it.
        if (label == main_label && step == "status") {
            settle(main_round_trip, ok, ok ? "" : detail);
        } else if (label == main_label && step == "listening" && tray_events_.pointer_entered) {
            // Hovering the icon shows the panel, which is broadcast to both pages.
            tray_events_.pointer_entered(IconRect{0, 0, 16, 16, false});
        } else if (label == main_label && step == "event") {
            // The broadcast arrived; pointer_left ends the simulated hover.
            pass(broadcast);
            if (tray_events_.pointer_left) {
                tray_events_.pointer_left();
            }
        } else if (label == tray_panel_label && step == "refusal") {
            // ok alone decides the outcome; the detail is dropped only when it is exactly the
            // expected refusal.
            settle(tray_refusal, ok, detail == "`install_codex_config` is not allowed" ? "" : detail);
        }
    }

    Win32Platform& platform_;
    std::filesystem::path folder_;
    // Set and cleared by ProbeWindows; null before the windows exist and after they are destroyed.
    Win32WebWindows* windows_ = nullptr;
    // The application's tray callbacks, kept so that report can fake a hover on the icon.
    TrayEvents tray_events_;
    std::array<std::optional<bool>, step_count> results_{};
};

// The shell's windows as they are, with the self-test listening in.
class ProbeWindows final : public WebWindows, private PageListener {
public:
    // Registers the real windows with the test so that page_ready can run scripts and time_out can
    // ask for the runtime code. The destructor clears the pointer before windows_ is freed.
    ProbeWindows(std::unique_ptr<Win32WebWindows> windows, SelfTest& test) : windows_(std::move(windows)), test_(test) {
        test_.windows_ = windows_.get();
    }
    ~ProbeWindows() override { test_.windows_ = nullptr; }

    // Puts itself between the real windows and the application's listener, so every page message
    // goes through page_message first.
    void attach(PageListener& listener) override {
        listener_ = &listener;
        windows_->attach(*this);
    }
    void create(const WindowDefinition& definition) override { windows_->create(definition); }
    void run_script(std::string_view label, const std::string& script) override { windows_->run_script(label, script); }
    void show(std::string_view label) override { windows_->show(label); }
    void hide(std::string_view label) override { windows_->hide(label); }
    void start_dragging(std::string_view label) override { windows_->start_dragging(label); }
    Status open_url(const std::string&) override { return lumora::fail("the self-test opens no address"); }
    std::optional<PanelSurroundings> surroundings(std::string_view label) override {
        return windows_->surroundings(label);
    }
    void show_inactive_at(std::string_view label, PanelPosition position) override {
        windows_->show_inactive_at(label, position);
    }

private:
    void page_message(const std::string& label, std::string_view text, Answer answer) override {
        // Parsed without exceptions: text that is not JSON, or not an object, yields an empty
        // command and goes on to the shell unchanged.
        const auto message = nlohmann::json::parse(text, nullptr, false);
        const std::string command = message.is_object() ? message.value("command", "") : "";
        // Reports get a null reply and are kept from the shell.
        if (command == report_command) {
            test_.report(label, message.value("args", nlohmann::json::object()));
            answer(Reply(nlohmann::ordered_json()));
            return;
        }
        const bool ready = command == "bridge.ready";
        // The shell handles bridge.ready before the test scripts are started on that page.
        listener_->page_message(label, text, std::move(answer));
        if (ready) {
            test_.page_ready(label);
        }
    }
    void page_started(const std::string& label) override { listener_->page_started(label); }
    void focus_changed(const std::string& label, bool focused) override { listener_->focus_changed(label, focused); }

    std::unique_ptr<Win32WebWindows> windows_;
    SelfTest& test_;
    PageListener* listener_ = nullptr;
};

// Overrides nothing of Tray; create_tray returns it to the application.
class NoTray final : public Tray {};

// The Windows platform with nothing of the user's: no single instance, no
// tray icon, no start at login, no notification, folders of the self-test.
class SelfTestPlatform final : public Platform {
public:
    SelfTestPlatform(Win32Platform& platform, SelfTest& test) : platform_(platform), test_(test) {}

    // Always the one copy: no hand-over to a running copy is attempted.
    bool claim_instance(std::function<void()>, std::function<void()>) override { return true; }
    int run(std::function<void()> started) override {
        // 90 s becomes 90000 ms. Both timers are set before the loop starts and fire on it.
        platform_.main_loop().call_later(std::chrono::duration_cast<std::chrono::milliseconds>(time_limit),
                                         [this] { test_.time_out(); });
        watch_runtime();
        return platform_.run(std::move(started));
    }
    void quit() override { platform_.quit(); }
    MainLoop& main_loop() override { return platform_.main_loop(); }
    // The loader comes from the executable's folder and the WebView2 user data goes into the
    // temporary folder; the result is wrapped in ProbeWindows.
    std::unique_ptr<WebWindows> create_windows(const WebWindowsOptions& options) override {
        auto windows = std::make_unique<Win32WebWindows>(Win32WebWindowsOptions{
            options.service_base_url, update::current_executable().parent_path() / L"WebView2Loader.dll",
            test_.folder_ / "WebView2"});
        return std::make_unique<ProbeWindows>(std::move(windows), test_);
    }
    Result<std::unique_ptr<Tray>> create_tray(std::string_view, TrayEvents events) override {
        test_.tray_events_ = std::move(events);
        return std::unique_ptr<Tray>(std::make_unique<NoTray>());
    }
    std::filesystem::path data_folder() override { return test_.folder_ / "settings"; }
    // Both windows start hidden; the pages load all the same.
    bool started_at_login() override { return true; }
    bool starts_at_login() override { return false; }
    Status set_starts_at_login(bool) override { return lumora::fail("the self-test changes no setting"); }
    void show_notification(const notification::NotificationRequest&, std::function<void()>) override {}
    void relaunch(const std::filesystem::path&) override {}
    // Said on the self-test's output, not in a box nobody is there to close.
    void show_start_failure(std::string_view message, std::string_view reason) override {
        // Printed with explicit sizes, because a string_view need not end with a null.
        std::printf("self-test: %.*s: %.*s\n", static_cast<int>(message.size()), message.data(),
                    static_cast<int>(reason.size()), reason.data());
    }

private:
    // Without a runtime nothing more can pass: the self-test ends at once.
    void watch_runtime() {
        // Checks every 250 ms. On a missing runtime, time_out settles every step at once and the
        // loop quits; otherwise the check is scheduled again.
        platform_.main_loop().call_later(std::chrono::milliseconds(250), [this] {
            if (test_.windows_ != nullptr && test_.windows_->runtime_missing_code()) {
                test_.time_out();
            } else {
                watch_runtime();
            }
        });
    }

    Win32Platform& platform_;
    SelfTest& test_;
};

// A program of the GUI subsystem has no console of its own: it writes to
// the one it was started from, unless its output goes elsewhere already.
void attach_output() {
    // A valid handle means the output already goes somewhere, such as a file or pipe, and it is
    // left alone. Only without one is the parent's console attached and stdout reopened on it.
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if ((output == nullptr || output == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
    }
}

}  // namespace

int run_self_test(Win32Platform& platform, Updates& updates) {
    attach_output();
    const std::filesystem::path folder = make_temporary_folder();
    if (folder.empty()) {
        // The same closing line as summary(), with every step failed.
        std::printf("self-test: no temporary folder\nself-test: 0 passed, %d failed\n", static_cast<int>(step_count));
        return 1;
    }
    // codex_config_status reads an empty Codex home of the self-test's own.
    const std::filesystem::path codex_home = folder / "codex";
    std::error_code ignored;
    std::filesystem::create_directory(codex_home, ignored);
    // Set in this process's environment, so codex_config_status reads the empty folder instead of
    // the user's.
    SetEnvironmentVariableW(L"CODEX_HOME", codex_home.c_str());

    SelfTest test(platform, folder);
    SelfTestPlatform self_test_platform(platform, test);
    // Returns once settle or time_out has quit the loop. Its own result is ignored: only the
    // summary gives the exit code.
    run_application(self_test_platform, updates);
    const int code = test.summary();
    // The browser processes may still be letting go of the user data.
    for (int attempt = 0; attempt < 50 && std::filesystem::exists(folder, ignored); ++attempt) {
        // Up to 50 tries 100 ms apart, about 5 s in all; a folder still held after that stays
        // behind.
        std::filesystem::remove_all(folder, ignored);
        if (std::filesystem::exists(folder, ignored)) {
            Sleep(100);
        }
    }
    return code;
}

}  // namespace lumora::desktop
