#include "codex_config/home_lock.hpp"

#include "codex_config/codex_paths.hpp"
#include "codex_config/file_helpers.hpp"

namespace lumora::codex_config {
namespace {

// Long enough for any apply or clear of the other process to finish.
constexpr int kLockTimeoutMs = 15000;

}  // namespace

Result<platform::FileLock> lock_codex_home(const CodexHome& home) {
    auto lock = platform::lock_file_exclusive(home / kHomeLockName, kLockTimeoutMs);
    if (!lock) return fail("另一个 Lumora 操作正在修改 " + display_path(home) + "，请稍后再试: " + lock.error());
    // No write of ours runs now: these are leftovers, some holding the key.
    const auto skill = home / kSkillsDirName / kImageSkillDirName;
    for (const auto& target : {home / kConfigTomlName, home / kAuthJsonName, home / kStateFileName,
                               home / kCatalogFileName, skill / "SKILL.md", skill / "scripts" / "image2-generate.mjs",
                               skill / "agents" / "openai.yaml"}) {
        remove_stale_temp_files(target);
    }
    return lock;
}

}  // namespace lumora::codex_config
