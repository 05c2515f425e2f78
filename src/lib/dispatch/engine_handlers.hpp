#pragma once

#include "dispatch/command_dispatcher.hpp"

namespace lumora::dispatch {

// The four configuration commands bound to the engine; restart_codex and
// check_desktop_update are left for the application to bind.
CommandHandlers engine_handlers();

}  // namespace lumora::dispatch
