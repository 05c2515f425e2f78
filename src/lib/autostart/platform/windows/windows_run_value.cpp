/*
 * Manages the per-user Run value that starts the program at login. Both registry values are read
 * with RegGetValueW, first for the size and then for the data. run_value_enabled needs a non-empty
 * Run value and no off switch; write_run_value sets the Run value and then deletes the switch;
 * remove_run_value deletes both.
 */
#include "lib/autostart/platform/windows/windows_run_value.hpp"

#include <windows.h>

#include <vector>

namespace lumora::autostart {
namespace {

std::string error_text(const char* what, std::wstring_view key, LSTATUS status) {
    std::string narrow;
    for (wchar_t c : key) narrow += static_cast<char>(c);  // the key names are ASCII
    return std::string(what) + " HKCU\\" + narrow + " failed: error " + std::to_string(status);
}

Status remove_value(std::wstring_view key, std::wstring_view name) {
    const std::wstring key_path(key);
    const std::wstring value_name(name);
    const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, key_path.c_str(), value_name.c_str());
    // A value or key that is already gone counts as removed.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return fail(error_text("removing from", key, status));
    return {};
}

}  // namespace

std::wstring run_value_command(const std::filesystem::path& program) {
    // A Windows path cannot hold '"', so quoting it needs no escapes.
    return L"\"" + program.wstring() + L"\" --background";
}

std::optional<std::wstring> read_run_value(std::wstring_view name) {
    const std::wstring key(run_key);
    const std::wstring value_name(name);
    DWORD bytes = 0;
    // This first call passes no buffer, so it only reports the size in bytes. A value that is
    // absent or is not a string gives nothing.
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value_name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value_name.c_str(), RRF_RT_REG_SZ, nullptr, text.data(),
                     &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The byte count includes the terminating null, which is stripped after the resize.
    text.resize(bytes / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

bool startup_approved(std::wstring_view name) {
    const std::wstring key(startup_approved_key);
    const std::wstring value_name(name);
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value_name.c_str(), RRF_RT_REG_BINARY, nullptr, nullptr,
                     &bytes) != ERROR_SUCCESS ||
        bytes == 0) {
        // A missing or empty switch value counts as approved, and so does a failed read.
        return true;
    }
    std::vector<BYTE> state(bytes);
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value_name.c_str(), RRF_RT_REG_BINARY, nullptr, state.data(),
                     &bytes) != ERROR_SUCCESS) {
        return true;
    }
    // Only bit 0 of the first byte is read: 0x02 gives true, 0x03 false.
    return (state[0] & 1) == 0;
}

bool run_value_enabled(std::wstring_view name) {
    const auto value = read_run_value(name);
    return value && !value->empty() && startup_approved(name);
}

Status write_run_value(const std::filesystem::path& program, std::wstring_view name) {
    HKEY key = nullptr;
    const std::wstring key_path(run_key);
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, key_path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                     &key, nullptr);
    if (status != ERROR_SUCCESS) return fail(error_text("opening", run_key, status));
    const std::wstring command = run_value_command(program);
    const std::wstring value_name(name);
    status = RegSetValueExW(key, value_name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                            static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    // The key is closed before the status is checked, so neither path leaves it open.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return fail(error_text("writing", run_key, status));
    // The switch is dropped only after the Run value is written; a failed write leaves it as it
    // was.
    return remove_value(startup_approved_key, name);
}

Status remove_run_value(std::wstring_view name) {
    // A failure to remove the Run value returns before the switch value is touched.
    if (Status removed = remove_value(run_key, name); !removed) return removed;
    return remove_value(startup_approved_key, name);
}

}  // namespace lumora::autostart
