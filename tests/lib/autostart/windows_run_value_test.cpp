#include "lib/autostart/windows_run_value.hpp"

#include <string>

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

}  // namespace
}  // namespace lumora::autostart
