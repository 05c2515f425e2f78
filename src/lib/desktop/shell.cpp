/*
 * Runs the bridge between the app's web pages and the native side, and every step of it happens on
 * the main thread. Events become script text, and each page gets that script at once or, until the
 * page reports its listeners, in a per-window queue. Page calls are checked against the window's
 * allowlist, given a reply slot, handed to the call table, and settled back on the main thread.
 * Exiting hides every window once and then hands over to the quit hook.
 */
#include "desktop/shell.hpp"

#include <vector>

#include "desktop/bridge_message.hpp"
#include "desktop/page_permissions.hpp"
#include "desktop/window_definitions.hpp"

namespace lumora::desktop {
namespace {

std::string json_text(const nlohmann::json& value) {
    // ASCII only, so the text is also a valid script literal.
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string event_script(bridge_contract::Event event, const nlohmann::json& payload) {
    // The `&&` makes the script do nothing on a page whose delivery function is not defined yet.
    // The event name goes in as a JSON string literal.
    return "window.__LUMORA_DELIVER__ && window.__LUMORA_DELIVER__(" +
           json_text(std::string(bridge_contract::name_of(event))) + ", " + json_text(payload) + ");";
}

// One window's page as the bridge sees it.
struct Page {
    bool ready = false;
    // Scripts held while `ready` is false, run in arrival order by page_ready.
    std::vector<std::string> waiting_scripts;
    OrderedReplies replies;
};

}  // namespace

struct Shell::Impl {
    WebWindows& windows;
    MainThread& main_thread;
    const dispatch::Calls& calls;
    ShellHooks hooks;
    // `std::less<>` lets `find` take a `string_view` label without building a string; only
    // main-thread tasks touch this map.
    std::map<std::string, Page, std::less<>> pages;
    int exit_code = 0;
    bool restart = false;
    // Makes a second exit a no-op, so the first code and a single quit hook call stand.
    bool exiting = false;

    Impl(WebWindows& w, MainThread& m, const dispatch::Calls& c, ShellHooks h)
        : windows(w), main_thread(m), calls(c), hooks(std::move(h)) {}

    // A label with no page entry drops the script, a page that is not ready queues it, and a ready
    // page runs it at once.
    void deliver(std::string_view label, std::string script) {
        const auto found = pages.find(label);
        if (found == pages.end()) {
            return;
        }
        if (!found->second.ready) {
            found->second.waiting_scripts.push_back(std::move(script));
            return;
        }
        windows.run_script(label, script);
    }
};

Shell::Shell(WebWindows& windows, MainThread& main_thread, const dispatch::Calls& calls, ShellHooks hooks)
    : impl_(std::make_unique<Impl>(windows, main_thread, calls, std::move(hooks))) {
    // The shell gets the backend's page reports through its private PageListener base.
    windows.attach(*this);
}

Shell::~Shell() = default;

Status Shell::create_windows(bool main_window_hidden) {
    // Every label is checked before any window is made, so one unknown label leaves no windows
    // created.
    for (const WindowDefinition& definition : window_definitions) {
        if (!is_contract_window(definition.label)) {
            return fail("window `" + std::string(definition.label) + "` is not in the bridge contract");
        }
    }
    // Taken by value so `visible_at_start` can be turned off for the main window without touching
    // the shared table.
    for (WindowDefinition definition : window_definitions) {
        // The page entry exists before the window is created, so reports that come in while the
        // window is being created find it.
        impl_->pages.try_emplace(std::string(definition.label));
        if (definition.label == main_label && main_window_hidden) {
            definition.visible_at_start = false;
        }
        impl_->windows.create(definition);
    }
    return {};
}

void Shell::show_main_window() {
    impl_->main_thread.post([this] {
        // The tray panel is hidden before the main window is shown and focused.
        impl_->windows.hide(tray_panel_label);
        impl_->windows.show(main_label);
    });
}

void Shell::hide_tray_panel() {
    impl_->main_thread.post([this] { impl_->windows.hide(tray_panel_label); });
}

void Shell::emit(bridge_contract::Event event, const nlohmann::json& payload) {
    // The script is built once on the calling thread; only the delivery runs on the main thread.
    impl_->main_thread.post([this, script = event_script(event, payload)] {
        for (auto& [label, page] : impl_->pages) {
            impl_->deliver(label, script);
        }
    });
}

void Shell::emit_to(std::string_view label, bridge_contract::Event event, const nlohmann::json& payload) {
    impl_->main_thread.post([this, target = std::string(label), script = event_script(event, payload)] {
        impl_->deliver(target, script);
    });
}

void Shell::exit(int code) {
    impl_->main_thread.post([this, code] {
        // Repeat calls, restart's included, keep the first code and skip hiding and quitting
        // again.
        if (impl_->exiting) {
            return;
        }
        impl_->exiting = true;
        impl_->exit_code = code;
        for (const WindowDefinition& definition : window_definitions) {
            impl_->windows.hide(definition.label);
        }
        if (impl_->hooks.quit) {
            impl_->hooks.quit();
        }
    });
}

void Shell::restart() {
    // Set directly on the calling thread, which the header requires to be the main thread, before
    // the posted exit runs.
    impl_->restart = true;
    exit(0);
}

int Shell::exit_code() const { return impl_->exit_code; }

bool Shell::restart_requested() const { return impl_->restart; }

void Shell::page_message(const std::string& label, std::string_view text, Answer answer) {
    const auto page = impl_->pages.find(label);
    if (page == impl_->pages.end()) {
        // Every early return still answers the page, so the call does not go without a reply.
        return answer(fail("no window " + label));
    }
    auto message = parse_bridge_message(text);
    if (!message) {
        return answer(std::move(message).take_error());
    }
    auto call = permitted_call(label, message->name);
    if (!call) {
        return answer(std::move(call).take_error());
    }
    // The reply comes back through the main thread, in call order; the
    // page's reply object never leaves it.
    const std::uint64_t slot =
        page->second.replies.reserve(std::move(answer), (*call)->runs != bridge_contract::Runs::task);
    // The sink may be called on any thread. It copies the label and slot and settles only on the
    // main thread. A reply for a window whose page entry is gone is dropped.
    dispatch::ReplySink sink = [this, label, slot](Reply reply) {
        impl_->main_thread.post([this, label, slot, reply = std::move(reply)]() mutable {
            if (const auto found = impl_->pages.find(label); found != impl_->pages.end()) {
                found->second.replies.settle(slot, std::move(reply));
            }
        });
    };
    impl_->calls.call(message->name, label, message->args, std::move(sink));
}

void Shell::page_started(const std::string& label) {
    // Scripts already queued are kept and run at the next page_ready.
    if (const auto found = impl_->pages.find(label); found != impl_->pages.end()) {
        // A new document has no listeners until it says so again.
        found->second.ready = false;
    }
    if (impl_->hooks.page_started) {
        impl_->hooks.page_started(label);
    }
}

void Shell::focus_changed(const std::string& label, bool focused) {
    // The event carries a null payload and goes through emit_to, so it is posted and waits if the
    // page is not ready.
    emit_to(label, focused ? bridge_contract::Event::window_focus : bridge_contract::Event::window_blur, nullptr);
}

void Shell::page_ready(const std::string& label) {
    const auto found = impl_->pages.find(label);
    if (found == impl_->pages.end()) {
        return;
    }
    found->second.ready = true;
    // `clear` makes the moved-from vector empty, so scripts queued while these run start a fresh
    // list.
    std::vector<std::string> scripts = std::move(found->second.waiting_scripts);
    found->second.waiting_scripts.clear();
    for (const std::string& script : scripts) {
        impl_->windows.run_script(label, script);
    }
}

}  // namespace lumora::desktop
