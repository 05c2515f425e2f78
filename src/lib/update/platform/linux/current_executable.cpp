#include "lib/update/current_executable.hpp"

#include <cstdlib>

namespace lumora::update {

std::filesystem::path current_executable() {
    // An AppImage runs from a read-only mount; the file to replace is the image.
    if (const char* appimage = std::getenv("APPIMAGE");
        appimage != nullptr && std::filesystem::path(appimage).is_absolute()) {
        return appimage;
    }
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

}  // namespace lumora::update
