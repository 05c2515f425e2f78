#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace lumora::cli {

struct CliArguments {
    std::string command;  // status, apply, install, clear, restart, --help (-h), --version
    std::optional<std::string> api_base;
    std::optional<std::string> models_file;
    std::optional<std::string> api_key_file;
    std::optional<std::string> time_limit;  // check
};

// The usage text printed for --help and for a wrong call.
extern const char* const kUsage;

// "lumora-codex <project version>" and a line break, for --version.
std::string version_text();

Result<CliArguments> parse_cli_arguments(const std::vector<std::string>& args);

}  // namespace lumora::cli
