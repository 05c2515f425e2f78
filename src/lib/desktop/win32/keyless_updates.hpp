#pragma once

#include <memory>

#include "desktop/updates.hpp"

namespace lumora::desktop {

// Updates where no updater is built in: the check answers as a build
// without a signing key does (null once the endpoint is valid), and there
// is never anything to install.
std::unique_ptr<Updates> keyless_updates();

}  // namespace lumora::desktop
