/*
 * Owns every window's WebViewPage and drives the WebViewEngine. The first add starts the single
 * environment request. Once it succeeds, a view is requested for each page, and pages added later
 * get theirs at once. process_failed recreates either everything or one view. A shared epoch
 * counter guards every engine callback: each request captures its current value, and raising the
 * counter, on a browser failure or in the destructor, turns older callbacks into no-ops; the weak
 * pointer also covers callbacks that arrive after destruction. A recorded missing-runtime code
 * stops further environment requests from add.
 */
#include "desktop/platform/windows/web_view_pages.hpp"

namespace lumora::desktop {

WebViewPages::WebViewPages(WebViewEngine& engine, std::function<void(std::int32_t code)> runtime_missing)
    : engine_(engine), runtime_missing_(std::move(runtime_missing)), epoch_(std::make_shared<std::uint64_t>(0)) {}

WebViewPages::~WebViewPages() {
    // Late engine callbacks find no epoch to match.
    ++*epoch_;
}

// Pages added while the environment is pending get their view from that request's callback, which
// starts views for all pages.
WebViewPage& WebViewPages::add(std::unique_ptr<WebViewPage> owned) {
    WebViewPage& page = *owned;
    pages_.push_back(std::move(owned));
    if (environment_ready_) {
        start_view(page);
    } else if (!environment_pending_ && !missing_code_) {
        start_environment();
    }
    return page;
}

WebViewPage* WebViewPages::find(std::string_view label) const {
    for (const auto& page : pages_) {
        if (page->label() == label) {
            return page.get();
        }
    }
    return nullptr;
}

void WebViewPages::process_failed(const std::string& label, ProcessFailure failure) {
    if (failure == ProcessFailure::browser) {
        // Raising the epoch makes callbacks of requests from the dead environment do nothing.
        ++*epoch_;
        for (const auto& page : pages_) {
            page->detach();
        }
        environment_ready_ = false;
        start_environment();
        return;
    }
    // A renderer failure before the environment is ready needs nothing here; the page gets its
    // view when the environment arrives.
    if (WebViewPage* page = find(label); page != nullptr && environment_ready_) {
        page->detach();
        start_view(*page);
    }
}

void WebViewPages::start_environment() {
    environment_pending_ = true;
    std::weak_ptr<std::uint64_t> epoch = epoch_;
    const std::uint64_t started = *epoch_;
    engine_.create_environment([this, epoch, started](std::int32_t code) {
        auto live = epoch.lock();
        if (!live || *live != started) {
            return;
        }
        environment_pending_ = false;
        if (code != 0) {
            missing_code_ = code;
            runtime_missing_(code);
            return;
        }
        environment_ready_ = true;
        for (const auto& page : pages_) {
            start_view(*page);
        }
    });
}

void WebViewPages::start_view(WebViewPage& page) {
    std::weak_ptr<std::uint64_t> epoch = epoch_;
    const std::uint64_t started = *epoch_;
    // The page is captured by reference; this holds because pages_ keeps each page in its own
    // unique_ptr, so the page's address survives vector growth.
    engine_.create_view(page, [this, &page, epoch, started](std::unique_ptr<WebView> view, std::int32_t code) {
        auto live = epoch.lock();
        if (!live || *live != started) {
            return;
        }
        if (code != 0 || !view) {
            // The window says why it stays empty.
            missing_code_ = code != 0 ? code : -1;
            runtime_missing_(*missing_code_);
            return;
        }
        page.attach(std::move(view));
    });
}

}  // namespace lumora::desktop
