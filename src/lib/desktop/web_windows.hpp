#pragma once

// The per-platform part of the shell: native windows holding a web view
// with the app's page. The shell above it decides everything else. A
// platform adds one implementation of this interface (in its backend
// folder) and nothing more.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "desktop/ordered_replies.hpp"
#include "desktop/tray_panel_placement.hpp"
#include "desktop/window_definitions.hpp"

namespace lumora::desktop {

// What the pages do, reported by the backend on the main thread.
class PageListener {
public:
    virtual ~PageListener() = default;
    // A call from the app's own page: the JSON text it posted, and where
    // its one reply goes.
    virtual void page_message(const std::string& label, std::string_view text, Answer answer) = 0;
    // A new document started loading; it has no listeners yet.
    virtual void page_started(const std::string& label) = 0;
    virtual void focus_changed(const std::string& label, bool focused) = 0;
};

// Main thread only. An unknown label makes an operation do nothing.
class WebWindows {
public:
    virtual ~WebWindows() = default;

    virtual void attach(PageListener& listener) = 0;
    // Creates the window and loads the app's entry page in it, with
    // page_bridge_script() injected before the page's own scripts; shows
    // it when the definition says so.
    virtual void create(const WindowDefinition& definition) = 0;
    virtual void run_script(std::string_view label, const std::string& script) = 0;
    // Unminimizes, shows and focuses the window.
    virtual void show(std::string_view label) = 0;
    virtual void hide(std::string_view label) = 0;
    virtual void start_dragging(std::string_view label) = 0;
    virtual Status open_url(const std::string& url) = 0;

    // What the window system tells about the window and the screens, for
    // placing it (sizes and positions in physical pixels); none when there
    // is no window with that label.
    virtual std::optional<PanelSurroundings> surroundings(std::string_view label) = 0;
    // Moves the window's outer top-left corner to `position` (physical
    // pixels) and shows it without giving it focus, above other windows.
    virtual void show_inactive_at(std::string_view label, PanelPosition position) = 0;
};

}  // namespace lumora::desktop
