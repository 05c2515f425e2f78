#include "codex_config/codex_home.hpp"

#include <system_error>

#include "base/file_helpers.hpp"
#include "codex_config/platform.hpp"
#include "text/white_space.hpp"

namespace lumora::codex_config {
namespace fs = std::filesystem;

Result<CodexHome> resolve_codex_home() {
    const auto value = platform::environment_variable("CODEX_HOME");
    // A value that is not UTF-8 is a path all the same, as Codex takes it.
    const auto bytes = value ? value : platform::environment_bytes("CODEX_HOME");
    if (bytes) {
        const std::string_view trimmed = text::trim_white_space(*bytes);
        if (trimmed.empty()) return fail("CODEX_HOME 为空");
        const fs::path candidate = value ? fs::path(std::u8string(trimmed.begin(), trimmed.end()))
                                         : fs::path(std::string(trimmed));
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
