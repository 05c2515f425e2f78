#include "codex_config/codex_home.hpp"

#include <system_error>

#include "base/file_helpers.hpp"
#include "codex_config/platform.hpp"
#include "text/white_space.hpp"

namespace lumora::codex_config {
namespace fs = std::filesystem;

Result<CodexHome> resolve_codex_home() {
    // The value as the system holds it: one that is not valid Unicode (bytes
    // that are not UTF-8, an unpaired surrogate) is a path all the same, as
    // Codex takes it, never a reason to change another home.
    if (const auto value = platform::environment_path("CODEX_HOME")) {
        const auto trimmed = text::trim_white_space(value->native());
        if (trimmed.empty()) return fail("CODEX_HOME 为空");
        const fs::path candidate(fs::path::string_type(trimmed.begin(), trimmed.end()));
        std::error_code ec;
        const fs::file_status status = fs::status(candidate, ec);
        if (ec || !fs::exists(status) || fs::is_directory(status)) return candidate;
        return fail("CODEX_HOME 不是目录: " + base::display_path(candidate));
    }
    const auto profile = platform::user_profile_dir();
    if (!profile) return fail("无法定位用户主目录");
    return *profile / ".codex";
}

}  // namespace lumora::codex_config
