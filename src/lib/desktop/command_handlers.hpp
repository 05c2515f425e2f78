#pragma once

#include <memory>

#include "lib/dispatch/command_dispatcher.hpp"
#include "lib/update/update.hpp"

namespace lumora::desktop {

// The six command bodies: the configuration engine, the restart of Codex
// and the update check.
dispatch::CommandHandlers command_handlers(std::shared_ptr<update::Updater> updater);

}  // namespace lumora::desktop
