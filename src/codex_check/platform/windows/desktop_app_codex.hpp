#pragma once
// Windows: the command-line codex.exe inside the desktop app's package
// folder, below its top folder (where the app itself is Codex.exe), at most
// four folders down; empty when there is none.

#include <filesystem>

namespace lumora::codex_check {

std::filesystem::path codex_in_package(const std::filesystem::path& package);

}  // namespace lumora::codex_check
