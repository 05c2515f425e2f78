/*
 * Ties one window's label to its current WebView. attach gives a new view the bridge script and
 * the entry address, plus the visibility stored by set_visible. Navigation and new-window events
 * go through page_guard. Bridge messages are unwrapped from their envelope and passed to the
 * listener with an Answer that posts the reply back under the call's id. Each attach makes a new
 * Connection, and answers hold only a weak pointer to it, so replies that come after detach or a
 * reattach are dropped.
 */
#include "desktop/platform/windows/web_view_page.hpp"

#include "desktop/link_policy.hpp"
#include "desktop/page_guard.hpp"
#include "desktop/web_message_envelope.hpp"

namespace lumora::desktop {

// The view a reply was promised to; it outlives the view only as a token.
struct WebViewPage::Connection {
    // Read only while the Connection is alive; detach releases the Connection before it destroys
    // the view.
    WebView* view;
};

WebViewPage::WebViewPage(std::string label, std::string bridge_script, PageListener& listener,
                         std::function<void(const std::string& uri)> open_in_browser)
    : label_(std::move(label)),
      bridge_script_(std::move(bridge_script)),
      listener_(listener),
      open_in_browser_(std::move(open_in_browser)) {}

WebViewPage::~WebViewPage() = default;

void WebViewPage::attach(std::unique_ptr<WebView> view) {
    // Ends the previous view's Connection first, so its pending answers cannot reach the new view.
    detach();
    view_ = std::move(view);
    connection_ = std::make_shared<Connection>(Connection{view_.get()});
    view_->add_script_at_document_start(bridge_script_);
    view_->navigate(std::string(app_entry_uri));
    // Applies visibility that may have been set while there was no view.
    view_->set_visible(visible_);
}

void WebViewPage::detach() {
    connection_.reset();
    view_.reset();
}

bool WebViewPage::navigation_starting(std::string_view uri) {
    if (!page_guard::may_navigate(uri)) {
        return false;
    }
    listener_.page_started(label_);
    return true;
}

void WebViewPage::new_window_requested(std::string_view uri, bool user_initiated) {
    if (auto address = page_guard::new_window(uri, user_initiated)) {
        open_in_browser_(*address);
    }
}

void WebViewPage::message_received(std::string_view source_uri, std::string_view text) {
    if (!view_) {
        return;
    }
    auto call = open_envelope(text);
    if (!call) {
        // Without an id there is no promise to reject.
        return;
    }
    // Weak on purpose: an answer that arrives after detach finds no Connection and posts nothing.
    std::weak_ptr<Connection> connection = connection_;
    Answer answer = [connection, id = call->id](const Reply& reply) {
        if (auto live = connection.lock()) {
            live->view->post_string(envelope_answer(id, reply));
        }
    };
    // Checked after the answer exists, so a refused caller's promise is rejected with the reason,
    // not left pending.
    if (Status allowed = page_guard::bridge_caller(source_uri); !allowed) {
        answer(std::move(allowed).take_error());
        return;
    }
    listener_.page_message(label_, call->message, std::move(answer));
}

void WebViewPage::run_script(const std::string& script) {
    if (view_) {
        view_->execute_script(script);
    }
}

void WebViewPage::set_visible(bool visible) {
    // Stored even without a view, so that the next attach applies it.
    visible_ = visible;
    if (view_) {
        view_->set_visible(visible);
    }
}

void WebViewPage::window_focused() {
    if (view_) {
        view_->take_focus();
    }
}

void WebViewPage::window_resized() {
    if (view_) {
        view_->fit_to_window();
    }
}

}  // namespace lumora::desktop
