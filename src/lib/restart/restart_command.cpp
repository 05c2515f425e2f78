/*
 * Runs the gated restart, then prints the result as two-space-indented JSON, or prints the error
 * and fails.
 */
#include "lib/restart/restart.hpp"

namespace lumora::restart {

int run_restart_command(std::ostream& out, std::ostream& err) {
    auto result = restart_codex();
    if (!result) {
        err << result.error() << '\n';
        return 1;
    }
    out << to_json(*result).dump(2) << '\n';
    return 0;
}

}  // namespace lumora::restart
