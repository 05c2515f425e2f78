// Apply followed by clear on a realistic Codex home: a config.toml with the
// user's providers, trusted projects and MCP servers, an auth.json with a
// login, and a service model list of 3 or 200 models.

#include <benchmark/benchmark.h>

#include "codex_config/config_operations.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace lumora::codex_config;

// Builds a config.toml of about sixty tables: top-level settings, one provider, 40 trusted project
// tables and 8 MCP server tables with inline env tables. The TOML edit and merge then work on a
// file of realistic size.
std::string realistic_config() {
    std::string text = "# Codex settings\nmodel = \"o3\"\nmodel_provider = \"openai\"\napproval_policy = \"on-request\"\n"
                       "sandbox_mode = \"workspace-write\"\n\n[model_providers.openai]\nname = \"OpenAI\"\n"
                       "base_url = \"https://api.openai.com/v1\"\n\n[tui]\nnotifications = true\n";
    for (int i = 0; i < 40; ++i) {
        text += "\n[projects.\"/home/me/src/project-" + std::to_string(i) + "\"]\ntrust_level = \"trusted\"\n";
    }
    for (int i = 0; i < 8; ++i) {
        text += "\n[mcp_servers.server" + std::to_string(i) + "]\ncommand = \"npx\"\nargs = [\"-y\", \"mcp-" +
                std::to_string(i) + "\"]\nenv = { TOKEN = \"t\" }\n";
    }
    return text;
}

// Setup runs once per benchmark argument. CODEX_HOME points every apply and clear at the temporary
// home for as long as env lives.
void apply_then_clear(benchmark::State& bench_state) {
    lumora::testing::TempDir dir;
    lumora::testing::ScopedEnv env("CODEX_HOME", (dir / "codex").string());
    lumora::testing::write_file(dir / "codex/config.toml", realistic_config());
    lumora::testing::write_file(dir / "codex/auth.json",
                                "{\"tokens\": {\"id_token\": \"x\", \"refresh_token\": \"r\"}, \"OPENAI_API_KEY\": null}\n");
    std::vector<CodexCatalogModelInput> models;
    // range(0) is the model count taken from Arg, either 3 or 200. Each sort order is the index,
    // so the input is already in order.
    for (int i = 0; i < bench_state.range(0); ++i) {
        models.push_back({"model-" + std::to_string(i), "Model " + std::to_string(i), "A model", "text", i});
    }
    // Each timed iteration is a full apply followed by a clear. Clear restores the backed-up user
    // files, so the next apply meets the same home again.
    for (auto _ : bench_state) {
        auto applied = apply_codex_config("sk-bench", "https://relay.example", models);
        auto cleared = clear_codex_config();
        // SkipWithError marks the run as failed in the report, and break leaves the timed loop at
        // once.
        if (!applied || !cleared) {
            bench_state.SkipWithError("apply or clear failed");
            break;
        }
    }
}
BENCHMARK(apply_then_clear)->Arg(3)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
