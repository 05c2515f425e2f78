/*
 * Deletes every entry in a folder whose name begins with the prefix and whose last write is more
 * than 15 minutes old.
 */
#include "codex_check/platform.hpp"

namespace lumora::codex_check {

void remove_abandoned(const std::filesystem::path& parent, const std::string& prefix) {
    namespace fs = std::filesystem;
    constexpr auto kOlderThan = std::chrono::minutes(15);  // far beyond any check's time limit
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (const auto& entry : fs::directory_iterator(parent, ec)) {
        // rfind at position 0 is a prefix test: it can only match at the very start of the name.
        if (entry.path().filename().string().rfind(prefix, 0) != 0) continue;
        const auto written = entry.last_write_time(ec);
        // An entry whose write time cannot be read is kept, and removal errors are ignored.
        if (!ec && now - written > kOlderThan) fs::remove_all(entry.path(), ec);
    }
}

}  // namespace lumora::codex_check
