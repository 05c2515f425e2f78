// lumora-codex: status, apply, install, clear and restart from a terminal
// (and --help, --version).
// Prints the result as JSON, or the message on standard error with exit 1.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "cli/cli_arguments.hpp"
#include "cli/program_arguments.hpp"
#include "codex_config/config_operations.hpp"
#include "lib/restart/restart.hpp"

namespace {

using lumora::Result;
using lumora::codex_config::CodexCatalogModelInput;

Result<std::string> read_all(std::istream& in, const std::string& what) {
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return lumora::fail("cannot read " + what);
    return text;
}

Result<std::string> read_file(const std::string& path) {
    // The path is UTF-8; as a u8string it opens by wide name on Windows.
    std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    if (!in) return lumora::fail("cannot open " + path);
    return read_all(in, path);
}

Result<std::vector<CodexCatalogModelInput>> read_models(const std::string& path) {
    auto text = read_file(path);
    if (!text) return std::move(text).take_error();
    const nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
    if (value.is_discarded() || !value.is_array()) return lumora::fail(path + ": expected a JSON array of models");
    std::vector<CodexCatalogModelInput> models;
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto model = lumora::codex_config::decode_model_input(value[i], nullptr);
        if (!model) return lumora::fail(path + ": element " + std::to_string(i) + ": " + model.error());
        models.push_back(std::move(*model));
    }
    return models;
}

template <class T>
int report(const Result<T>& result) {
    if (!result) {
        std::cerr << result.error() << "\n";
        return 1;
    }
    std::cout << to_json(*result).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return 0;
}

int run(const lumora::cli::CliArguments& args) {
    namespace engine = lumora::codex_config;
    if (args.command == "--help" || args.command == "-h") {
        std::cout << lumora::cli::kUsage;
        return 0;
    }
    if (args.command == "--version") {
        std::cout << lumora::cli::version_text();
        return 0;
    }
    if (args.command == "status") return report(engine::codex_config_status());
    if (args.command == "install") return report(engine::install_codex_config());
    if (args.command == "clear") return report(engine::clear_codex_config());
    if (args.command == "restart") return lumora::restart::run_restart_command(std::cout, std::cerr);
    // apply
    auto models = read_models(*args.models_file);
    if (!models) {
        std::cerr << models.error() << "\n";
        return 1;
    }
    auto key_text = args.api_key_file ? read_file(*args.api_key_file) : read_all(std::cin, "standard input");
    if (!key_text) {
        std::cerr << key_text.error() << "\n";
        return 1;
    }
    return report(engine::apply_codex_config(lumora::cli::key_from_text(std::move(*key_text)), *args.api_base, *models));
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> words = lumora::cli::program_arguments(argc, argv);
    auto args = lumora::cli::parse_cli_arguments(words);
    if (!args) {
        std::cerr << "lumora-codex: " << args.error() << "\n\n" << lumora::cli::kUsage;
        return 2;
    }
    return run(*args);
}
