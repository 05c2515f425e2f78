#pragma once

#include <cstdint>
#include <string>

namespace lumora::desktop {

// What the main window says when there is no WebView2 runtime: that it is
// missing, the failure code, and where to get it.
std::wstring runtime_missing_text(std::int32_t code);

}  // namespace lumora::desktop
