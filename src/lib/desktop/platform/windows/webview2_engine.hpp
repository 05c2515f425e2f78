#pragma once

// WebView2 itself: WebView2Loader.dll loaded from beside the program, one
// environment with the `lumora` scheme registered, and a controller per
// window whose view serves the embedded page and reports to its page.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <windows.h>

#include "desktop/platform/windows/web_view_pages.hpp"

namespace lumora::desktop {

struct Webview2EngineOptions {
    std::filesystem::path loader_dll;
    std::filesystem::path user_data_folder;
    std::string content_security_policy;
    std::function<HWND(const std::string& label)> window_of;
    std::function<void(const std::string& label, ProcessFailure failure)> process_failed;
};

class Webview2Engine final : public WebViewEngine {
public:
    explicit Webview2Engine(Webview2EngineOptions options);
    ~Webview2Engine() override;

    void create_environment(std::function<void(std::int32_t code)> done) override;
    void create_view(WebViewPage& page,
                     std::function<void(std::unique_ptr<WebView> view, std::int32_t code)> done) override;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace lumora::desktop
