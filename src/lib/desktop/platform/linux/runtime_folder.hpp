#pragma once

#include <filesystem>

#include "base/result.hpp"

namespace lumora::desktop {

// A folder only this user can enter, for the instance socket and the
// tray image: $XDG_RUNTIME_DIR/com.lumora.desktop, else
// /tmp/com.lumora.desktop-<uid>. A folder that exists but belongs to
// someone else, is a link, or is open to others is refused.
Result<std::filesystem::path> private_runtime_folder();

}  // namespace lumora::desktop
