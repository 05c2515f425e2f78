#pragma once

// A window backend that records what the shell asks of it.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/web_windows.hpp"

namespace lumora::desktop {

struct FakeWebWindows final : WebWindows {
    PageListener* listener = nullptr;
    std::vector<std::string> calls;  // "hide main", "show main", "script tray-panel ...", "show tray-panel at x,y"
    // What surroundings() answers for the tray panel; none: no such window.
    std::optional<PanelSurroundings> panel_surroundings = PanelSurroundings{};
    // Runs after each show_inactive_at: what the move did to the window.
    std::function<void()> moved;

    void attach(PageListener& l) override { listener = &l; }
    void create(const WindowDefinition& d) override { calls.push_back("create " + std::string(d.label)); }
    void run_script(std::string_view label, const std::string& script) override {
        calls.push_back("script " + std::string(label) + " " + script);
    }
    void show(std::string_view label) override { calls.push_back("show " + std::string(label)); }
    void hide(std::string_view label) override { calls.push_back("hide " + std::string(label)); }
    void start_dragging(std::string_view label) override { calls.push_back("drag " + std::string(label)); }
    Status open_url(const std::string& url) override {
        calls.push_back("open " + url);
        return {};
    }
    std::optional<PanelSurroundings> surroundings(std::string_view label) override {
        return label == tray_panel_label ? panel_surroundings : std::nullopt;
    }
    void show_inactive_at(std::string_view label, PanelPosition position) override {
        calls.push_back("show " + std::string(label) + " at " + std::to_string(position.x) + "," +
                        std::to_string(position.y));
        if (moved) moved();
    }
};

}  // namespace lumora::desktop
