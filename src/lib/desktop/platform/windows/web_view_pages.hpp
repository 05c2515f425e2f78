#pragma once

// The lifecycle of the windows' web views on WebView2, without WebView2:
// one environment for all windows, one view per window created at start,
// views made again after their processes failed, and the state "runtime
// missing" when there is no environment to be had.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/platform/windows/web_view_page.hpp"

namespace lumora::desktop {

// WebView2's environment and controllers as the lifecycle uses them; the
// tests fake it. `code` is an HRESULT, 0 for success.
class WebViewEngine {
public:
    virtual ~WebViewEngine() = default;
    virtual void create_environment(std::function<void(std::int32_t code)> done) = 0;
    // A view inside the window labelled `label`, reporting to `page`.
    virtual void create_view(WebViewPage& page,
                             std::function<void(std::unique_ptr<WebView> view, std::int32_t code)> done) = 0;
};

enum class ProcessFailure { browser, renderer };

class WebViewPages {
public:
    // `runtime_missing` is told the failure code when no environment could
    // be created; the windows then show a message instead of pages.
    WebViewPages(WebViewEngine& engine, std::function<void(std::int32_t code)> runtime_missing);
    ~WebViewPages();

    // Main thread. A page for each window; its view follows once the
    // environment is there.
    WebViewPage& add(std::unique_ptr<WebViewPage> page);
    WebViewPage* find(std::string_view label) const;
    std::optional<std::int32_t> missing_runtime_code() const { return missing_code_; }

    // A view's processes failed: a browser failure takes the environment
    // with it and every view is made again; a renderer failure only the
    // one view.
    void process_failed(const std::string& label, ProcessFailure failure);

private:
    void start_environment();
    void start_view(WebViewPage& page);

    WebViewEngine& engine_;
    std::function<void(std::int32_t)> runtime_missing_;
    std::vector<std::unique_ptr<WebViewPage>> pages_;
    bool environment_ready_ = false;
    bool environment_pending_ = false;
    std::optional<std::int32_t> missing_code_;
    // Callbacks of engine requests started before a restart are ignored.
    std::shared_ptr<std::uint64_t> epoch_;
};

}  // namespace lumora::desktop
