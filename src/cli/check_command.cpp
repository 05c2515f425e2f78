/*
 * Parses the optional time limit for the check command, runs the Codex check, and prints its
 * report as JSON, turning a failed verdict into exit 1.
 */
#include "cli/check_command.hpp"

#include <ostream>

#include "codex_check/codex_check.hpp"

namespace lumora::cli {

int run_check_command(const std::optional<std::string>& time_limit, std::ostream& out, std::ostream& err) {
    codex_check::CheckSettings settings;
    if (time_limit) {
        std::size_t used = 0;
        long seconds = 0;
        try {
            seconds = std::stol(*time_limit, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        // stol throws on non-numeric or out-of-range text, and used is then reset to 0 to force
        // refusal. used short of the full size catches trailing text such as "30s".
        if (used != time_limit->size() || seconds < 1 || seconds > 600) {
            err << "--time-limit 应为 1 到 600 之间的秒数\n";
            return 1;
        }
        settings.time_limit = std::chrono::seconds(seconds);
    }
    auto report = codex_check::check_codex(settings);
    if (!report) {
        err << report.error() << "\n";
        return 1;
    }
    out << to_json(*report).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    // Only a failed verdict exits 1. Any other verdict in the report exits 0.
    return report->verdict == codex_check::Verdict::failed ? 1 : 0;
}

}  // namespace lumora::cli
