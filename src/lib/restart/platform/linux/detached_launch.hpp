#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace lumora::restart {

// Starts `program` with `args` in a new session, its streams on /dev/null,
// default signal handling and none of our other descriptors, and does not
// wait for it: it is handed to init at once, so it never lingers as our
// child. Fails with the system's text when the program cannot be executed.
Status launch_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace lumora::restart
