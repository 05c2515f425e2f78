// Every valid document of the TOML conformance corpora becomes a user's
// config.toml: apply then clear gives its bytes back; apply, an edit of a
// key of ours and of one of the user's, then clear keeps every byte of the
// user's outside our keys. An apply that refuses a document leaves it as
// it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "codex_config/config_operations.hpp"
#include "support/temp_dir.hpp"
#include "toml_edit/document.hpp"

namespace lumora::codex_config {
namespace {

namespace fs = std::filesystem;
using lumora::testing::read_file;
using lumora::testing::ScopedEnv;
using lumora::testing::TempDir;
using lumora::testing::write_file;

// The valid TOML 1.0 documents of a corpus: its upstream list when it has
// one, else every file under valid/.
std::vector<fs::path> valid_documents(const fs::path& root) {
    std::vector<fs::path> files;
    if (std::ifstream list(root / "files-toml-1.0.0"); list) {
        for (std::string line; std::getline(list, line);) {
            if (line.starts_with("valid/") && line.ends_with(".toml")) files.push_back(root / line);
        }
        return files;
    }
    if (!fs::is_directory(root / "valid")) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root / "valid")) {
        const std::string name = entry.path().generic_string();
        if (name.ends_with(".toml") && !name.ends_with("valid/string/escape-esc.toml")) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool is_owned_top_level(std::string_view key) {
    for (const char* owned : {"model", "model_provider", "model_catalog_json", "preferred_auth_method", "model_providers",
                              "features"}) {
        if (key == owned) return true;
    }
    return false;
}

// The user's edit: the first top-level value that is not ours gets a new value.
std::optional<std::string> edit_a_users_key(toml_edit::Document& document) {
    for (const auto& entry : document.root().entries()) {
        if (!entry.item.is_value() || is_owned_top_level(entry.key)) continue;
        const std::string key(entry.key);
        if (document.set_value({}, key, "\"edited by the user\"")) return key;
    }
    return std::nullopt;
}

// The text without the top-level `model` key, where the user now holds a
// value apply once wrote.
std::string without_model(const std::string& text) {
    auto parsed = toml_edit::Document::parse(text);
    if (!parsed) return text;
    parsed.document().remove({}, "model");
    return parsed.document().render();
}

class CorpusUndo : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusUndo, EveryValidDocumentComesBackAroundOurKeys) {
    const fs::path root = std::string(GetParam()) == "debian" ? fs::path(TOML_TEST_DEBIAN_DIR)
                                                              : fs::path(TOML_TEST_DIR) / "tests";
    const std::vector<fs::path> documents = valid_documents(root);
    if (documents.empty()) GTEST_SKIP() << "no corpus at " << root;
    TempDir dir;
    const fs::path home = dir / "codex";
    ScopedEnv env("CODEX_HOME", home.string());
    const fs::path config = home / "config.toml";
    const std::vector<CodexCatalogModelInput> models = {{"relay-model", std::nullopt, std::nullopt, "text", 0}};
    std::size_t refused = 0;
    for (const fs::path& document : documents) {
        SCOPED_TRACE(document.string());
        const std::string text = read_file(document);
        fs::remove_all(home);
        write_file(config, text);
        const auto applied = apply_codex_config("sk-corpus", "https://relay.example", models);
        if (!applied.ok()) {
            // Refused before anything was written.
            ++refused;
            EXPECT_EQ(read_file(config), text) << applied.error();
            EXPECT_FALSE(fs::exists(home / "lumora-state.json")) << applied.error();
            continue;
        }
        ASSERT_TRUE(clear_codex_config().ok());
        EXPECT_EQ(read_file(config), text);

        // Apply, then the user takes over `model` and edits a key of theirs.
        ASSERT_TRUE(apply_codex_config("sk-corpus", "https://relay.example", models).ok());
        auto current = toml_edit::Document::parse(read_file(config));
        ASSERT_TRUE(current);
        ASSERT_TRUE(current.document().set_value({}, "model", "\"mine\""));
        const auto users_key = edit_a_users_key(current.document());
        write_file(config, current.document().render());
        ASSERT_TRUE(clear_codex_config().ok());

        auto expected = toml_edit::Document::parse(text);
        ASSERT_TRUE(expected);
        // The user's `model` stands where apply put it: where theirs was, or
        // where a new key goes.
        ASSERT_TRUE(expected.document().set_value({}, "model", "\"mine\""));
        if (users_key) {
            ASSERT_TRUE(expected.document().set_value({}, *users_key, "\"edited by the user\""));
        }
        const std::string cleared = read_file(config);
        // A blank file has no bytes to keep once the user writes into it.
        const bool blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
        if (!blank) {
            EXPECT_EQ(without_model(cleared), without_model(expected.document().render()));
        }
        auto result = toml_edit::Document::parse(cleared);
        ASSERT_TRUE(result) << cleared;
        const auto* model = result.document().root().get("model");
        EXPECT_TRUE(model != nullptr && model->as_string() == "mine") << cleared;
        EXPECT_EQ(cleared.find("sk-corpus"), std::string::npos) << cleared;
    }
    // Only documents whose shapes Codex could not read as a configuration
    // (our table names holding other kinds of values) may be refused.
    EXPECT_LT(refused, documents.size() / 10) << refused << " of " << documents.size() << " refused";
}

INSTANTIATE_TEST_SUITE_P(Corpora, CorpusUndo, ::testing::Values("debian", "shared"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace lumora::codex_config
