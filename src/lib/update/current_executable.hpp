#pragma once

#include <filesystem>

namespace lumora::update {

// The running program's file: the executable, or on Linux the AppImage it
// runs from ($APPIMAGE, when absolute; the executable is inside its mount).
// What an update replaces and what starts at login. Empty when it cannot
// be found.
std::filesystem::path current_executable();

}  // namespace lumora::update
