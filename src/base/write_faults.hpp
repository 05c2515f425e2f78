#pragma once

// A seam for tests that need a write to fail or die half-way (a full disk,
// a killed process, a failing rename) without breaking a real file system.
// Production code never installs one.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace lumora::base {

struct WriteFaults {
    // Runs once the temporary file exists, before the bytes are written;
    // a returned text fails the write with that system error description.
    std::function<std::optional<std::string>(const std::filesystem::path& temp_file)> before_write;
    // Runs before the temporary file is renamed over the target.
    std::function<std::optional<std::string>()> before_rename;
    // Runs once the new text has replaced the target (a test kills there).
    std::function<void()> after_rename;
};

// Installs `faults` for the writes that follow; nullptr removes them.
void set_write_faults(const WriteFaults* faults);

}  // namespace lumora::base
