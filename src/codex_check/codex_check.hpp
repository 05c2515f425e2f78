#pragma once
// The Codex check: does the user's own Codex work with what apply wrote?
// It finds the `codex` on PATH, copies the Codex home to a temporary folder,
// points our provider there at a loopback relay of its own, runs one
// non-interactive turn and judges the one request Codex sends. No allowance
// is spent, the real home is only read, and everything the check starts
// ends within its time limit. Linux.

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace lumora::codex_check {

// What a working Codex sends, from the install state.
struct Expectation {
    std::string api_key;
    std::string endpoint_path;  // the base URL's path + "/responses" (wire_api "responses")
    std::vector<std::string> models;  // the catalog's slugs
};

// The first model request as the relay received it.
struct RelayRequest {
    std::string path;
    std::string authorization;     // the header as sent, "" when absent
    std::string content_encoding;  // "" when absent
    std::string body;
};

// What is wrong with `request`, or nothing when it is what we wrote
// (without the "Codex <version> " that the report puts in front).
std::optional<std::string> request_problem(const RelayRequest& request, const Expectation& expected);

// "0.177.3" from `codex --version` output such as "codex-cli 0.177.3".
std::optional<std::string> version_from_output(const std::string& output);

enum class Verdict { passed, failed, no_codex };

struct CheckReport {
    Verdict verdict = Verdict::failed;
    std::string codex;    // the program run; "" when none was found
    std::string version;  // "" when unknown
    std::string message;
};
nlohmann::ordered_json to_json(const CheckReport& report);

struct CheckSettings {
    std::chrono::seconds time_limit{60};
    // Ends the check early (its processes and temporary home go); the
    // report is then of no use.
    std::stop_token stop;
};

// The check of the resolved Codex home. Fails (with the message) only when
// there is nothing to check: no install state, or nothing applied.
Result<CheckReport> check_codex(const CheckSettings& settings);

}  // namespace lumora::codex_check
