#pragma once

#include <cstring>
#include <string>

namespace lumora::restart {

// The system's description of an errno value, with the number.
inline std::string os_error_text(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

}  // namespace lumora::restart
