#pragma once

// One window's page on WebView2, without WebView2: what is shown, which
// calls reach the shell and where their replies go, across views replaced
// after a failed browser process. The WebView2 glue feeds it the view's
// events; the tests feed it a fake view.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "desktop/web_windows.hpp"

namespace lumora::desktop {

// The operations of one web view that the page needs.
class WebView {
public:
    virtual ~WebView() = default;
    virtual void add_script_at_document_start(const std::string& script) = 0;
    virtual void navigate(const std::string& uri) = 0;
    virtual void execute_script(const std::string& script) = 0;
    virtual void post_string(const std::string& text) = 0;
    virtual void set_visible(bool visible) = 0;
    // The window's client area changed size.
    virtual void fit_to_window() = 0;
    // The window got the keyboard focus: the page takes it.
    virtual void take_focus() = 0;
};

class WebViewPage {
public:
    // `bridge_script` is injected before the page's scripts; links the
    // page opens in a new window go to `open_in_browser`.
    WebViewPage(std::string label, std::string bridge_script, PageListener& listener,
                std::function<void(const std::string& uri)> open_in_browser);
    ~WebViewPage();
    WebViewPage(const WebViewPage&) = delete;
    WebViewPage& operator=(const WebViewPage&) = delete;

    const std::string& label() const { return label_; }
    bool has_view() const { return view_ != nullptr; }

    // A new view for this window, at start or after a failure: it gets the
    // bridge and the entry page, and the window's visibility.
    void attach(std::unique_ptr<WebView> view);
    // The view's processes are gone: replies still owed to its page are
    // dropped, not posted to the next one.
    void detach();

    // Events of the view.
    bool navigation_starting(std::string_view uri);  // false: cancelled
    void new_window_requested(std::string_view uri, bool user_initiated);
    void message_received(std::string_view source_uri, std::string_view text);

    // The shell's operations.
    void run_script(const std::string& script);
    void set_visible(bool visible);
    void window_resized();
    void window_focused();

private:
    struct Connection;

    std::string label_;
    std::string bridge_script_;
    PageListener& listener_;
    std::function<void(const std::string&)> open_in_browser_;
    std::unique_ptr<WebView> view_;
    std::shared_ptr<Connection> connection_;
    bool visible_ = false;
};

}  // namespace lumora::desktop
