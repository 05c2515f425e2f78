#pragma once

// The Windows backend of the shell's windows: top-level windows each with
// a WebView2 view of the app's page; without a WebView2 runtime the main
// window says so instead.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <windows.h>

#include "desktop/tray_panel_placement.hpp"
#include "desktop/web_windows.hpp"

namespace lumora::desktop {

struct Win32WebWindowsOptions {
    std::string service_base_url;  // the page's content policy allows it
    std::filesystem::path loader_dll;
    std::filesystem::path user_data_folder;
};

class Win32WebWindows final : public WebWindows {
public:
    explicit Win32WebWindows(Win32WebWindowsOptions options);
    ~Win32WebWindows() override;  // destroys the windows

    void attach(PageListener& listener) override;
    void create(const WindowDefinition& definition) override;
    void run_script(std::string_view label, const std::string& script) override;
    void show(std::string_view label) override;
    void hide(std::string_view label) override;
    void start_dragging(std::string_view label) override;
    Status open_url(const std::string& url) override;

    std::optional<PanelSurroundings> surroundings(std::string_view label) override;
    void show_inactive_at(std::string_view label, PanelPosition position) override;

    // The WebView2 failure when the windows show no pages.
    std::optional<std::int32_t> runtime_missing_code() const;
    HWND window(std::string_view label) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::desktop
