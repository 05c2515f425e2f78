#pragma once

// Start at login on Linux desktops: an XDG autostart entry named after the
// program's desktop id, which runs it with --background.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace lumora::autostart {

inline constexpr std::string_view background_flag = "--background";

// $XDG_CONFIG_HOME/autostart/<desktop id>.desktop; an unset or relative
// XDG_CONFIG_HOME means ~/.config, as the base directory rules say.
std::filesystem::path xdg_autostart_entry_path(std::string_view desktop_id, std::string_view xdg_config_home,
                                               std::string_view home);

// The entry's text, its Exec quoted by the desktop entry rules. A program
// path with a control character has no such form, and an empty one runs
// nothing: both fail.
Result<std::string> xdg_autostart_entry_text(std::string_view desktop_id, const std::filesystem::path& program);

// What the check mark shows: the entry is there and no desktop tool has
// switched it off (Hidden=true, X-GNOME-Autostart-enabled=false).
bool xdg_autostart_enabled(const std::filesystem::path& entry);

// Writes the entry (through a temporary file and a rename) or removes it.
Status enable_xdg_autostart(const std::filesystem::path& entry, std::string_view desktop_id,
                            const std::filesystem::path& program);
Status disable_xdg_autostart(const std::filesystem::path& entry);

}  // namespace lumora::autostart
