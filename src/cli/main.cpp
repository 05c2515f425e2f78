// lumora-codex: status, apply, install, clear, restart and check
// from a terminal (and --help, --version).
// Prints the result as JSON, or the message on standard error with exit 1.

#include <algorithm>
#include <exception>
#include <iostream>

#include <nlohmann/json.hpp>

#include "base/bounded_read.hpp"
#include "cli/apply_inputs.hpp"
#include "cli/check_command.hpp"
#include "cli/cli_arguments.hpp"
#include "cli/program_arguments.hpp"
#include "codex_config/config_operations.hpp"
#include "lib/restart/restart.hpp"
#include "text/white_space.hpp"

namespace {

using lumora::Result;
using lumora::codex_config::CodexCatalogModelInput;

// Far above a real list (tens of models). Each model becomes a catalog
// entry of about 37 KB, so the count, not the file's size, bounds the
// catalog: 256 models write about 10 MB.
constexpr std::size_t kModelCountLimit = 256;
// Far above any real models list (a few KB) or key (under 1 KB).
constexpr std::size_t kModelsFileLimit = std::size_t{1} << 20;
constexpr std::size_t kKeyFileLimit = std::size_t{64} << 10;

Result<std::vector<CodexCatalogModelInput>> read_models(const std::string& path) {
    auto text = lumora::base::read_bounded_file(path, kModelsFileLimit);
    if (!text) return std::move(text).take_error();
    const nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
    if (value.is_discarded() || !value.is_array()) return lumora::fail("解析 " + path + " 失败: 应为模型的 JSON 数组");
    if (value.size() > kModelCountLimit) {
        return lumora::fail("解析 " + path + " 失败: 超过 " + std::to_string(kModelCountLimit) + " 个模型的上限");
    }
    std::vector<CodexCatalogModelInput> models;
    bool any_slug = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto model = lumora::codex_config::decode_model_input(value[i], nullptr);
        if (!model) return lumora::fail("解析 " + path + " 失败: 第 " + std::to_string(i) + " 项: " + model.error());
        // A slug goes into config.toml and the catalog as one line of text.
        const bool control = std::any_of(model->slug.begin(), model->slug.end(),
                                         [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
        if (control) return lumora::fail("解析 " + path + " 失败: 第 " + std::to_string(i) + " 项: slug 含控制字符");
        any_slug = any_slug || !lumora::text::is_blank(model->slug);
        models.push_back(std::move(*model));
    }
    // Models were given, yet none can be used: not the fallback list.
    if (!models.empty() && !any_slug) return lumora::fail("解析 " + path + " 失败: 没有非空的 slug");
    return models;
}

int report_error(const std::string& message) {
    std::cerr << message << "\n";
    return 1;
}

template <class T>
int report(const Result<T>& result) {
    if (!result) return report_error(result.error());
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
    if (args.command == "check") return lumora::cli::run_check_command(args.time_limit, std::cout, std::cerr);
    // apply: every input is checked before the engine writes anything.
    if (auto base = lumora::cli::check_api_base(*args.api_base); !base) return report_error(base.error());
    auto models = read_models(*args.models_file);
    if (!models) return report_error(models.error());
    auto key_text = args.api_key_file
                        ? lumora::base::read_bounded_file(*args.api_key_file, kKeyFileLimit)
                        : lumora::base::read_bounded_stream(std::cin, "标准输入", kKeyFileLimit);
    if (!key_text) return report_error(key_text.error());
    auto key = lumora::cli::key_from_text(*key_text);
    if (!key) return report_error(key.error());
    return report(engine::apply_codex_config(*key, *args.api_base, *models));
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> words = lumora::cli::program_arguments(argc, argv);
    auto args = lumora::cli::parse_cli_arguments(words);
    if (!args) {
        std::cerr << "lumora-codex: " << args.error() << "\n\n" << lumora::cli::kUsage;
        return 2;
    }
    // Inputs are refused with a message before this point; anything thrown
    // still ends with a message and exit code 1, never an abort.
    try {
        return run(*args);
    } catch (const std::exception& error) {
        return report_error(std::string("lumora-codex: ") + error.what());
    }
}
