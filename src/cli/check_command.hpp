#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace lumora::cli {

// `lumora-codex check [--time-limit SECONDS]`: the Codex check's report as
// JSON on standard output; exit 0 when Codex works or none was found, 1 when
// it fails (or there is nothing to check, with the message on standard error).
int run_check_command(const std::optional<std::string>& time_limit, std::ostream& out, std::ostream& err);

}  // namespace lumora::cli
