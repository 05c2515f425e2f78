#pragma once

// Apply, install and clear of one Codex home hold this lock from their
// first read to their last write, so the desktop app and lumora-codex never
// interleave their steps on the same files.

#include "codex_config/codex_home.hpp"
#include "codex_config/platform.hpp"
#include "codex_config/result.hpp"

namespace lumora::codex_config {

// Waits a bounded time for the lock file beside the install state. Once it
// is held, temporary files of ours that a killed write left are removed.
// "另一个 Lumora 操作正在修改 {home}，请稍后再试: {error}"
Result<platform::FileLock> lock_codex_home(const CodexHome& home);

}  // namespace lumora::codex_config
