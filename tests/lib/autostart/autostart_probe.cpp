// Turns start at login on for an installed program the way the program
// does (the same library), and Windows' Startup-apps switch off the way
// Settings does, for the uninstall test (scripts/windows/test-installer.sh).
//
//   autostart_probe.exe enable <program.exe>
//   autostart_probe.exe switch-off
#include <windows.h>

#include <cstdio>
#include <string>

#include "lib/autostart/platform/windows/windows_run_value.hpp"

int wmain(int argc, wchar_t** argv) {
    const std::wstring verb = argc > 1 ? argv[1] : L"";
    if (verb == L"enable" && argc == 3) {
        const auto written = lumora::autostart::write_run_value(argv[2]);
        if (!written) std::fprintf(stderr, "%s\n", written.error().c_str());
        return written ? 0 : 1;
    }
    if (verb == L"switch-off" && argc == 2) {
        // Off, then the time it was switched off, as Settings writes it.
        const BYTE state[12] = {0x03, 0, 0, 0, 0xd4, 0x0d, 0x43, 0x8d, 0xc8, 0x3b, 0xd9, 0x01};
        const std::wstring key(lumora::autostart::startup_approved_key);
        const std::wstring name(lumora::autostart::run_value_name);
        return RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), REG_BINARY, state, sizeof(state)) ==
                       ERROR_SUCCESS
                   ? 0
                   : 1;
    }
    std::fputs("usage: autostart_probe.exe enable <program.exe> | switch-off\n", stderr);
    return 64;
}
