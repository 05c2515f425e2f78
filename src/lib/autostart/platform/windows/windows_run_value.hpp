#pragma once

// Start at login on Windows: a value under the user's
// Software\Microsoft\Windows\CurrentVersion\Run key that runs the program
// with --background. Windows' own Startup-apps switch (Settings, Task
// Manager) keeps a value of the same name under
// Explorer\StartupApproved\Run; while it says off, Windows skips the Run
// value, so the check mark is off too.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace lumora::autostart {

inline constexpr std::wstring_view run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::wstring_view startup_approved_key =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
inline constexpr std::wstring_view run_value_name = L"Lumora";

// The command line the value holds: the program in quotes, then --background.
std::wstring run_value_command(const std::filesystem::path& program);

// The value's text, nothing when it is absent.
std::optional<std::wstring> read_run_value(std::wstring_view name = run_value_name);
// False when Windows' Startup-apps switch is off for the value: its
// binary value's first byte is odd (02 on, 03 off as Windows writes it).
// No value is on.
bool startup_approved(std::wstring_view name = run_value_name);
// The check mark: the value is there, is not empty and Windows runs it.
bool run_value_enabled(std::wstring_view name = run_value_name);
// Also forgets Windows' switch, which would keep it off: the user just
// turned it on.
Status write_run_value(const std::filesystem::path& program, std::wstring_view name = run_value_name);
// Removes both values; an absent value is success.
Status remove_run_value(std::wstring_view name = run_value_name);

}  // namespace lumora::autostart
