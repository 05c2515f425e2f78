#pragma once

#include "desktop/updates.hpp"
#include "lib/dispatch/command_dispatcher.hpp"

namespace lumora::desktop {

// The six command bodies: the configuration engine, the restart of Codex
// and the update check (`updates` outlives the handlers).
dispatch::CommandHandlers command_handlers(Updates& updates);

}  // namespace lumora::desktop
