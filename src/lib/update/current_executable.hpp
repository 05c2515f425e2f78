#pragma once

#include <filesystem>

namespace lumora::update {

// The file an update replaces: the running executable, or on Linux the
// AppImage it runs from ($APPIMAGE). Empty when it cannot be found.
std::filesystem::path current_executable();

}  // namespace lumora::update
