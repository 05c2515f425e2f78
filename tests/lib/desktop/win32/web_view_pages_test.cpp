/*
 * Tests WebViewPages over a fake engine that queues environment and view requests until the test
 * answers them, so each step of startup and recovery is driven by hand. FakeView writes every call
 * into a ViewLog, and a shared pointer keeps that log alive after WebViewPages destroys the view.
 * FakeListener plays the shell: it collects forwarded page messages, their answer callbacks and
 * page starts. The usual order is to add the pages, answer the single environment request, then
 * give views oldest first.
 */
#include "desktop/platform/windows/web_view_pages.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lumora::desktop {
namespace {

// What a fake view was asked to do, kept after the view is gone.
struct ViewLog {
    // Setup, navigation, scripts, visibility, fit and focus calls, in the order they were made.
    std::vector<std::string> calls;
    // Web messages only, so reply checks are not mixed with other calls.
    std::vector<std::string> posted;
    bool destroyed = false;
};

class FakeView final : public WebView {
public:
    explicit FakeView(std::shared_ptr<ViewLog> log) : log_(std::move(log)) {}
    // Lets a test see that WebViewPages released the view, even after the view itself is gone.
    ~FakeView() override { log_->destroyed = true; }
    void add_script_at_document_start(const std::string& script) override { log_->calls.push_back("script " + script); }
    void navigate(const std::string& uri) override { log_->calls.push_back("navigate " + uri); }
    void execute_script(const std::string& script) override { log_->calls.push_back("run " + script); }
    void post_string(const std::string& text) override { log_->posted.push_back(text); }
    void set_visible(bool visible) override { log_->calls.push_back(visible ? "visible" : "hidden"); }
    void fit_to_window() override { log_->calls.push_back("fit"); }
    void take_focus() override { log_->calls.push_back("focus"); }

private:
    std::shared_ptr<ViewLog> log_;
};

class FakeEngine final : public WebViewEngine {
public:
    // A pending create_view: the page it serves and the callback that attaches the view or reports
    // a code.
    struct ViewRequest {
        WebViewPage* page;
        std::function<void(std::unique_ptr<WebView>, std::int32_t)> done;
    };
    void create_environment(std::function<void(std::int32_t)> done) override {
        environment_requests.push_back(std::move(done));
    }
    void create_view(WebViewPage& page, std::function<void(std::unique_ptr<WebView>, std::int32_t)> done) override {
        view_requests.push_back({&page, std::move(done)});
    }
    // Answers the oldest view request with a new fake view.
    std::shared_ptr<ViewLog> give_view() {
        auto log = std::make_shared<ViewLog>();
        // Requests are answered in the order they were made, which is the order the pages asked.
        // start_both relies on this to get main's log first.
        ViewRequest request = std::move(view_requests.front());
        view_requests.erase(view_requests.begin());
        // Code 0 means success. The view is handed over as a unique_ptr, so the test keeps only
        // its log.
        request.done(std::make_unique<FakeView>(log), 0);
        return log;
    }

    std::vector<std::function<void(std::int32_t)>> environment_requests;
    std::vector<ViewRequest> view_requests;
};

class FakeListener final : public PageListener {
public:
    // Each Answer is kept, so a test can reply later and in any order.
    void page_message(const std::string& label, std::string_view text, Answer answer) override {
        messages.push_back(label + " " + std::string(text));
        answers.push_back(std::move(answer));
    }
    void page_started(const std::string& label) override { started.push_back(label); }
    void focus_changed(const std::string&, bool) override {}

    std::vector<std::string> messages;
    std::vector<Answer> answers;
    std::vector<std::string> started;
};

// A page call as bridge_channel.js posts it.
std::string envelope(std::int64_t id, const std::string& message) {
    // The message is dumped as a string inside the envelope, so its own JSON is escaped once more.
    return nlohmann::json{{"id", id}, {"message", message}}.dump();
}

constexpr std::int32_t file_not_found = static_cast<std::int32_t>(0x80070002);
constexpr std::int32_t access_denied = static_cast<std::int32_t>(0x80070005);

struct Fixture {
    FakeEngine engine;
    FakeListener listener;
    std::vector<std::int32_t> missing;
    std::vector<std::string> opened;
    // Every report of a missing runtime is recorded with its code, so tests can check it came
    // exactly once.
    WebViewPages pages{engine, [this](std::int32_t code) { missing.push_back(code); }};

    WebViewPage& add(const std::string& label) {
        // Each page gets its own bridge script text, bridge(label), so a test can see which script
        // a view was given. Links sent to the browser are collected in opened.
        return pages.add(std::make_unique<WebViewPage>(label, "bridge(" + label + ")", listener,
                                                       [this](const std::string& uri) { opened.push_back(uri); }));
    }
};

// Both windows with their views: main's log first.
std::pair<std::shared_ptr<ViewLog>, std::shared_ptr<ViewLog>> start_both(Fixture& f) {
    // Main is made visible before it has a view. The visibility is then applied to the view once
    // it arrives.
    f.add("main").set_visible(true);
    f.add("tray-panel");
    // Both pages share one environment request. Answering it with 0 then makes one view request
    // per page.
    EXPECT_EQ(f.engine.environment_requests.size(), 1u) << "one environment for both windows";
    f.engine.environment_requests.front()(0);
    EXPECT_EQ(f.engine.view_requests.size(), 2u);
    auto main = f.engine.give_view();
    auto panel = f.engine.give_view();
    return {main, panel};
}

TEST(WebViewPages, EachWindowGetsItsViewWithTheBridgeBeforeTheEntryPage) {
    Fixture f;
    auto [main, panel] = start_both(f);
    // The bridge script comes before navigation, so it is in place when the entry page starts. The
    // visibility set earlier comes last.
    EXPECT_EQ(main->calls, (std::vector<std::string>{"script bridge(main)", "navigate lumora://app/index.html",
                                                     "visible"}));
    EXPECT_EQ(panel->calls, (std::vector<std::string>{"script bridge(tray-panel)",
                                                      "navigate lumora://app/index.html", "hidden"}));
    EXPECT_TRUE(f.missing.empty());
}

TEST(WebViewPages, NoEnvironmentMeansRuntimeMissingAndNoViews) {
    Fixture f;
    f.add("main");
    // Failing the environment with file_not_found marks the runtime missing. A page added after
    // that makes no new request and gets no view.
    f.engine.environment_requests.front()(file_not_found);
    f.add("tray-panel");
    EXPECT_EQ(f.missing, std::vector<std::int32_t>{file_not_found});
    EXPECT_EQ(f.pages.missing_runtime_code(), file_not_found);
    EXPECT_EQ(f.engine.environment_requests.size(), 1u);
    EXPECT_TRUE(f.engine.view_requests.empty());
    EXPECT_FALSE(f.pages.find("main")->has_view());
}

TEST(WebViewPages, CallsFromTheAppPageReachTheShellAndRepliesCarryTheirId) {
    Fixture f;
    auto [main, panel] = start_both(f);
    WebViewPage& page = *f.pages.find("main");
    page.message_received("lumora://app/index.html", envelope(7, R"({"command":"codex_config_status"})"));
    page.message_received("lumora://app/index.html", envelope(8, R"({"command":"restart_codex"})"));
    ASSERT_EQ(f.listener.messages, (std::vector<std::string>{R"(main {"command":"codex_config_status"})",
                                                             R"(main {"command":"restart_codex"})"}));
    // The replies are given in reverse order. Each posted reply still carries its own call's id,
    // so replies need not follow the order of the calls.
    f.listener.answers[1](Reply(fail("restart failed")));
    f.listener.answers[0](Reply(nlohmann::ordered_json{{"applied", true}}));
    EXPECT_EQ(main->posted, (std::vector<std::string>{R"({"id":8,"error":"restart failed"})",
                                                      R"({"id":7,"reply":"{\"applied\":true}"})"}));
    EXPECT_TRUE(panel->posted.empty());
}

TEST(WebViewPages, OtherSendersAndMalformedCallsNeverReachTheShell) {
    Fixture f;
    auto [main, panel] = start_both(f);
    WebViewPage& page = *f.pages.find("main");
    // The sender is checked by origin. Both another site and a look-alike host are refused, and
    // the error is still posted back under the call's id.
    page.message_received("https://example.com/", envelope(3, R"({"command":"clear_codex_config"})"));
    page.message_received("lumora://app.evil/index.html", envelope(4, R"({"command":"clear_codex_config"})"));
    // Texts that are not a valid envelope reach neither the listener nor the view. Not even an
    // error is posted for them.
    for (const char* text : {"", "12", "{}", "[1]", R"({"id":"5","message":"{}"})", R"({"id":6})"}) {
        page.message_received("lumora://app/index.html", text);
    }
    EXPECT_TRUE(f.listener.messages.empty());
    EXPECT_EQ(main->posted, (std::vector<std::string>{
                                R"({"id":3,"error":"the bridge answers the app's own page only"})",
                                R"({"id":4,"error":"the bridge answers the app's own page only"})"}));
}

TEST(WebViewPages, NavigationStaysOnTheAppAndLinksGoToTheBrowser) {
    Fixture f;
    start_both(f);
    WebViewPage& page = *f.pages.find("main");
    // Only the app's own origin may load. page_started is reported once, for the allowed
    // navigation only.
    EXPECT_TRUE(page.navigation_starting("lumora://app/index.html"));
    EXPECT_FALSE(page.navigation_starting("https://example.com/"));
    EXPECT_FALSE(page.navigation_starting("file:///C:/Windows/win.ini"));
    EXPECT_EQ(f.listener.started, std::vector<std::string>{"main"});

    // Only user-initiated new windows with web or mail links go to the browser. The popup not
    // started by the user and the file link are dropped.
    page.new_window_requested("https://example.com/buy", true);
    page.new_window_requested("mailto:help@example.com", true);
    page.new_window_requested("https://example.com/popup", false);
    page.new_window_requested("file:///C:/Windows/system32/calc.exe", true);
    EXPECT_EQ(f.opened, (std::vector<std::string>{"https://example.com/buy", "mailto:help@example.com"}));
}

TEST(WebViewPages, BrowserFailureRecreatesEveryViewAndDropsRepliesOwedToTheOldOnes) {
    Fixture f;
    auto [main, panel] = start_both(f);
    WebViewPage& page = *f.pages.find("main");
    page.message_received("lumora://app/index.html", envelope(1, R"({"command":"restart_codex"})"));

    // A browser process failure destroys every view and asks for a fresh environment.
    f.pages.process_failed("main", ProcessFailure::browser);
    EXPECT_TRUE(main->destroyed);
    EXPECT_TRUE(panel->destroyed);
    ASSERT_EQ(f.engine.environment_requests.size(), 2u);
    f.engine.environment_requests.back()(0);
    auto new_main = f.engine.give_view();
    auto new_panel = f.engine.give_view();
    EXPECT_EQ(new_main->calls.at(1), "navigate lumora://app/index.html");
    EXPECT_EQ(new_main->calls.at(2), "visible") << "the window's visibility carries over";
    EXPECT_EQ(new_panel->calls.at(2), "hidden");

    // The answer owed to the call made on the old view is dropped. It reaches neither the
    // destroyed view nor its replacement.
    f.listener.answers[0](Reply(nlohmann::ordered_json(nullptr)));
    EXPECT_TRUE(main->posted.empty());
    EXPECT_TRUE(new_main->posted.empty()) << "a reply for the old page reached the new one";
}

TEST(WebViewPages, RendererFailureRecreatesThatViewAlone) {
    Fixture f;
    auto [main, panel] = start_both(f);
    // A renderer failure keeps the environment and asks for a new view for the failed page only.
    f.pages.process_failed("tray-panel", ProcessFailure::renderer);
    EXPECT_TRUE(panel->destroyed);
    EXPECT_FALSE(main->destroyed);
    EXPECT_EQ(f.engine.environment_requests.size(), 1u);
    ASSERT_EQ(f.engine.view_requests.size(), 1u);
    EXPECT_EQ(f.engine.view_requests.front().page->label(), "tray-panel");
    auto new_panel = f.engine.give_view();
    // Scripts run after recovery go to the new view.
    f.pages.find("tray-panel")->run_script("deliver()");
    EXPECT_EQ(new_panel->calls.back(), "run deliver()");
}

TEST(WebViewPages, ViewsOfAnEnvironmentThatFailedMeanwhileAreNotAttached) {
    Fixture f;
    f.add("main");
    f.engine.environment_requests.front()(0);
    ASSERT_EQ(f.engine.view_requests.size(), 1u);
    // The environment fails while main's view request is still pending. The view delivered
    // afterwards is destroyed instead of being attached.
    f.pages.process_failed("main", ProcessFailure::browser);
    auto stale = f.engine.give_view();
    EXPECT_TRUE(stale->destroyed);
    EXPECT_FALSE(f.pages.find("main")->has_view());
}

TEST(WebViewPages, AViewThatCannotBeCreatedIsReported) {
    Fixture f;
    f.add("main");
    f.engine.environment_requests.front()(0);
    // A view that fails to be created is reported through the same callback as a missing runtime.
    f.engine.view_requests.front().done(nullptr, access_denied);
    EXPECT_EQ(f.missing, std::vector<std::int32_t>{access_denied});
}

}  // namespace
}  // namespace lumora::desktop
