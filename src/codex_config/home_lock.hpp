#pragma once

// Apply, install and clear of one Codex home hold this lock from their
// first read to their last write, so the desktop app and lumora-codex never
// interleave their steps on the same files.

#include <filesystem>
#include <string>

#include "base/file_system.hpp"
#include "base/result.hpp"
#include "codex_config/codex_home.hpp"

namespace lumora::codex_config {

// Waits a bounded time for the lock file beside the install state. Once it
// is held, temporary files of ours that a killed write left are removed.
// "另一个 Lumora 操作正在修改 {home}，请稍后再试: {error}" while another
// holds it; any other failure as lock_file_failure says.
Result<base::platform::FileLock> lock_codex_home(const CodexHome& home);

// Whether a run killed while holding the lock left its lock file or a
// temporary file of ours in the home: a clear then has work to do.
bool left_by_a_killed_run(const CodexHome& home);

// "无法创建锁文件 {path}: {reason}": a lock file that cannot be created or
// opened (a read-only home, a folder in its place), told apart from a wait.
Error lock_file_failure(const std::filesystem::path& lock_path, const std::string& reason);

}  // namespace lumora::codex_config
