#pragma once

#include <memory>

#include "desktop/updates.hpp"
#include "lib/update/update.hpp"

namespace lumora::desktop {

// The application's updates through the signed updater (where it is built).
std::unique_ptr<Updates> signed_updates(update::UpdaterConfig config);

}  // namespace lumora::desktop
