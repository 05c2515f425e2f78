#pragma once

#include <chrono>
#include <memory>

#include "desktop/hover_generation.hpp"
#include "desktop/main_thread.hpp"
#include "desktop/shell.hpp"
#include "desktop/tray_panel_placement.hpp"
#include "desktop/web_windows.hpp"

namespace lumora::desktop {

inline constexpr std::chrono::milliseconds tray_panel_hide_delay{140};

// Pointer entered the tray icon: place the panel beside it, show it without
// focus, and ask its page to reload the usage.
void show_tray_panel(WebWindows& windows, Shell& shell, HoverGeneration& hover, const IconRect& icon);

// Pointer left the icon: hide the panel after the delay unless the pointer
// crossed the icon again meanwhile. A timer on the main loop, which quitting
// cancels.
void schedule_tray_panel_hide(MainThread& main_thread, Shell& shell, std::shared_ptr<HoverGeneration> hover);

}  // namespace lumora::desktop
