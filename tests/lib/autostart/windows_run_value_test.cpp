#include "lib/autostart/platform/windows/windows_run_value.hpp"

#include <string>
#include <vector>

#include <windows.h>
#include <gtest/gtest.h>

namespace lumora::autostart {
namespace {

// A value name of the test's own, so a real autostart is never touched.
std::wstring test_value_name() { return L"LumoraTest-" + std::to_wstring(GetCurrentProcessId()); }

TEST(WindowsRunValue, WrittenReadAndRemoved) {
    const std::wstring name = test_value_name();
    EXPECT_FALSE(run_value_enabled(name));
    const std::filesystem::path program = L"C:\\Program Files\\Lumora 应用\\lumora.exe";
    ASSERT_TRUE(write_run_value(program, name));
    EXPECT_EQ(read_run_value(name), std::wstring(L"\"C:\\Program Files\\Lumora 应用\\lumora.exe\" --background"));
    EXPECT_TRUE(run_value_enabled(name));
    ASSERT_TRUE(remove_run_value(name));
    EXPECT_EQ(read_run_value(name), std::nullopt);
    EXPECT_FALSE(run_value_enabled(name));
    // removing what is not there is no failure
    EXPECT_TRUE(remove_run_value(name));
}

TEST(WindowsRunValue, EmptyValueIsUnchecked) {
    const std::wstring name = test_value_name();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, std::wstring(run_key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t)),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_FALSE(run_value_enabled(name));
    EXPECT_TRUE(remove_run_value(name));
}

void set_startup_approved(const std::wstring& name, std::vector<BYTE> state) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, std::wstring(startup_approved_key).c_str(), 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_BINARY, state.data(), static_cast<DWORD>(state.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

bool has_startup_approved(const std::wstring& name) {
    return RegGetValueW(HKEY_CURRENT_USER, std::wstring(startup_approved_key).c_str(), name.c_str(), RRF_RT_ANY,
                        nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Windows' Startup-apps switch, as Settings and Task Manager leave it: the
// first byte says on (even) or off (odd), a time stamp follows when off.
TEST(WindowsRunValue, StartupAppsSwitchDecidesTheCheckMark) {
    const std::wstring name = test_value_name();
    const std::filesystem::path program = L"C:\\Lumora\\lumora.exe";
    struct Case {
        const char* what;
        std::vector<BYTE> state;
        bool checked;
    };
    const Case cases[] = {
        {"on", {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"off", {0x03, 0, 0, 0, 0xd4, 0x0d, 0x43, 0x8d, 0xc8, 0x3b, 0xd9, 0x01}, false},
        {"on, from Task Manager", {0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"off, from Task Manager", {0x07, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x01}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // written before the switch, as Windows sees it on the next login
        ASSERT_TRUE(write_run_value(program, name));
        set_startup_approved(name, c.state);
        EXPECT_EQ(startup_approved(name), c.checked);
        EXPECT_EQ(run_value_enabled(name), c.checked);
        ASSERT_TRUE(remove_run_value(name));
        EXPECT_FALSE(has_startup_approved(name));
    }
    // turning it on from the menu turns Windows' switch on too
    ASSERT_TRUE(write_run_value(program, name));
    set_startup_approved(name, cases[1].state);
    ASSERT_FALSE(run_value_enabled(name));
    ASSERT_TRUE(write_run_value(program, name));
    EXPECT_TRUE(run_value_enabled(name));
    EXPECT_FALSE(has_startup_approved(name));
    // the switch alone, with no Run value, is not checked
    ASSERT_TRUE(remove_run_value(name));
    set_startup_approved(name, cases[0].state);
    EXPECT_FALSE(run_value_enabled(name));
    EXPECT_TRUE(remove_run_value(name));
    EXPECT_FALSE(has_startup_approved(name));
}

}  // namespace
}  // namespace lumora::autostart
