#pragma once

// Start at login on Windows: a value under the user's
// Software\Microsoft\Windows\CurrentVersion\Run key that runs the program
// with --background.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "codex_config/result.hpp"

namespace lumora::autostart {

inline constexpr std::wstring_view run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::wstring_view run_value_name = L"Lumora";

// The command line the value holds: the program in quotes, then --background.
std::wstring run_value_command(const std::filesystem::path& program);

// The value's text, nothing when it is absent.
std::optional<std::wstring> read_run_value(std::wstring_view name = run_value_name);
// The check mark: the value is there and is not empty.
bool run_value_enabled(std::wstring_view name = run_value_name);
Status write_run_value(const std::filesystem::path& program, std::wstring_view name = run_value_name);
// An absent value is success.
Status remove_run_value(std::wstring_view name = run_value_name);

}  // namespace lumora::autostart
