#include "codex_config/home_lock.hpp"

#include "base/file_helpers.hpp"
#include "codex_config/codex_paths.hpp"

namespace lumora::codex_config {
namespace {

// Long enough for any apply or clear of the other process to finish.
constexpr int kLockTimeoutMs = 15000;

// Every file our writes may have left a temporary file beside.
std::vector<std::filesystem::path> written_files(const CodexHome& home) {
    const auto skill = home / kSkillsDirName / kImageSkillDirName;
    return {home / kConfigTomlName, home / kAuthJsonName, home / kStateFileName, home / kCatalogFileName,
            skill / "SKILL.md", skill / "scripts" / "image2-generate.mjs", skill / "agents" / "openai.yaml"};
}

}  // namespace

bool left_by_a_killed_run(const CodexHome& home) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(home / kHomeLockName, ec)) return true;
    for (const auto& target : written_files(home)) {
        if (!base::stale_temp_files(target).empty()) return true;
    }
    return false;
}

Error lock_file_failure(const std::filesystem::path& lock_path, const std::string& reason) {
    return fail("无法创建锁文件 " + base::display_path(lock_path) + ": " + reason);
}

Result<base::platform::FileLock> lock_codex_home(const CodexHome& home) {
    bool busy = false;
    auto lock = base::platform::lock_file_exclusive(home / kHomeLockName, kLockTimeoutMs, busy);
    if (!lock && busy) return fail("另一个 Lumora 操作正在修改 " + base::display_path(home) + "，请稍后再试: " + lock.error());
    if (!lock) return lock_file_failure(home / kHomeLockName, lock.error());
    lock->remove_on_release(home / kHomeLockName);
    // No write of ours runs now: these are leftovers, some holding the key.
    for (const auto& target : written_files(home)) base::remove_stale_temp_files(target);
    // An auth.json.lock a killed write of ours left: removed while held, if
    // nobody holds it now (a waiter then finds the name gone and opens afresh).
    if (base::path_exists(home / kAuthLockName)) {
        bool busy = false;
        if (auto stale = base::platform::lock_file_exclusive(home / kAuthLockName, 0, busy)) {
            stale->remove_on_release(home / kAuthLockName);
        }
    }
    return lock;
}

}  // namespace lumora::codex_config
