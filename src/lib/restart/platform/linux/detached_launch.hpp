#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace lumora::restart {

// Starts `program` with `args` in a new session, its streams on /dev/null,
// default signal handling and none of our other descriptors. It is watched
// for half a second at most (less when it ends well sooner) and then left
// to init, so it never lingers as our child. Fails with the system's text
// when the program cannot be executed, and with its exit status or signal
// when it ends within that time with a failure: such a start opened nothing.
Status launch_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace lumora::restart
