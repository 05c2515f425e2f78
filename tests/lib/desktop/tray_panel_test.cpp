// The hover panel over a fake window backend: placed through the window
// interface, refreshed on every enter, hidden 140 ms after the last leave.
#include "desktop/tray_panel.hpp"

#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include "desktop/fake_web_windows.hpp"
#include "desktop/manual_main_loop.hpp"

namespace lumora::desktop {
namespace {

using std::chrono::milliseconds;

class TrayPanelTest : public testing::Test {
protected:
    void SetUp() override {
        PanelSurroundings s;
        s.window_scale = 1.0;
        s.panel_width = 260;
        s.panel_height = 118;
        s.monitors = {MonitorRect{0, 0, 1920, 1080, 1.0}};
        windows_.panel_surroundings = s;
        shell_.emplace(windows_, main_thread_, calls_, ShellHooks{});
        ASSERT_TRUE(shell_->create_windows().ok());
        // Both pages listen, so events reach them as scripts at once.
        for (const char* label : {"main", "tray-panel"}) {
            shell_->page_ready(label);
        }
        loop_.run_pending();
        windows_.calls.clear();
    }

    std::size_t count(const std::string& prefix) const {
        return std::count_if(windows_.calls.begin(), windows_.calls.end(),
                             [&](const std::string& c) { return c.starts_with(prefix); });
    }
    std::size_t refreshes() const {
        return std::count_if(windows_.calls.begin(), windows_.calls.end(), [](const std::string& c) {
            return c.starts_with("script tray-panel") && c.find("tray-usage-refresh") != std::string::npos;
        });
    }

    FakeWebWindows windows_;
    ManualMainLoop loop_;
    MainThread main_thread_{loop_};
    dispatch::BackgroundWork work_;
    dispatch::Calls calls_{work_};  // no page calls here
    std::optional<Shell> shell_;
    std::shared_ptr<HoverGeneration> hover_ = std::make_shared<HoverGeneration>();
};

TEST_F(TrayPanelTest, EnterPlacesThePanelBesideTheIconShowsItAndRefreshesItsPage) {
    show_tray_panel(windows_, *shell_, *hover_, IconRect{1500, 1040, 24, 40, false});
    loop_.run_pending();
    EXPECT_EQ(count("show tray-panel at 1382,914"), 1u);
    EXPECT_EQ(refreshes(), 1u);
}

// The hidden panel sits on a monitor at scale 1; the icon is on one at 1.5
// (1920 x 1080 at (1920, 0)). The move there makes the panel 390 x 177: it
// is placed again with that size, above the icon and clear of it.
TEST_F(TrayPanelTest, MoveOntoAMonitorOfAnotherScalePlacesThePanelAgainWithItsNewSize) {
    PanelSurroundings before = *windows_.panel_surroundings;
    before.monitors = {MonitorRect{0, 0, 1920, 1080, 1.0}, MonitorRect{1920, 0, 1920, 1080, 1.5}};
    windows_.panel_surroundings = before;
    windows_.moved = [this] {
        windows_.panel_surroundings->window_scale = 1.5;
        windows_.panel_surroundings->panel_width = 390;
        windows_.panel_surroundings->panel_height = 177;
    };
    const IconRect icon{3420, 1020, 36, 60, false};
    show_tray_panel(windows_, *shell_, *hover_, icon);
    loop_.run_pending();
    // gap round(8 x 1.5) = 12; above: y = 1020 - 12 - 177 = 831 (with the old
    // height 118 it was 890, and the grown panel's bottom, 1067, covered the icon)
    EXPECT_EQ(count("show tray-panel at 3308,890"), 1u);
    EXPECT_EQ(count("show tray-panel at 3243,831"), 1u);
    EXPECT_EQ(count("show tray-panel at"), 2u);
    EXPECT_EQ(refreshes(), 1u);
}

TEST_F(TrayPanelTest, WithoutAPanelWindowEnterDoesNothingAtAll) {
    windows_.panel_surroundings.reset();
    show_tray_panel(windows_, *shell_, *hover_, IconRect{1500, 1040, 24, 40, false});
    loop_.run_pending();
    EXPECT_EQ(count("show tray-panel"), 0u);
    EXPECT_EQ(refreshes(), 0u);
}

TEST_F(TrayPanelTest, OnlyTheLastLeaveHidesThePanelAfterTheDelay) {
    const IconRect icon{1500, 1040, 24, 40, false};
    show_tray_panel(windows_, *shell_, *hover_, icon);
    schedule_tray_panel_hide(main_thread_, *shell_, hover_);
    loop_.advance(milliseconds(100));
    // Back on the icon before the delay ran out: the pending hide is stale.
    show_tray_panel(windows_, *shell_, *hover_, icon);
    loop_.advance(milliseconds(100));
    EXPECT_EQ(count("hide tray-panel"), 0u);
    EXPECT_EQ(refreshes(), 2u);

    schedule_tray_panel_hide(main_thread_, *shell_, hover_);
    loop_.advance(milliseconds(139));
    EXPECT_EQ(count("hide tray-panel"), 0u);
    loop_.advance(milliseconds(1));
    EXPECT_EQ(count("hide tray-panel"), 1u);
}

}  // namespace
}  // namespace lumora::desktop
