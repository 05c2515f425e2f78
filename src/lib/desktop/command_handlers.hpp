#pragma once

#include "desktop/shell.hpp"
#include "desktop/updates.hpp"
#include "lib/dispatch/command_dispatcher.hpp"

namespace lumora::desktop {

// The six command bodies: the configuration engine, the restart of Codex
// and the update check (`updates` outlives the handlers).
dispatch::CommandHandlers command_handlers(Updates& updates);

// The shell's handlers of the contract's commands, each handed to the
// dispatcher (which outlives them).
CallTable command_calls(dispatch::CommandDispatcher& dispatcher);

}  // namespace lumora::desktop
