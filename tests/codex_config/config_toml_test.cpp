/*
 * Tests the TOML layer behind apply and clear, working on ConfigDocument values. apply_owned_keys
 * writes the tables from owned_config_tables into a parsed or new document. revert_owned_keys
 * merges them back against the user's original text, and remove_owned_without_record strips only
 * entries that are ours when no record exists. Golden files under the config_toml data folder fix
 * the rendered bytes, and toml_edit re-parses each output to check the keys and value types a
 * reader of the file sees. read_model_provider, parse_config_toml, read_config_toml and
 * inspect_config are checked on edge inputs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "codex_config/config_toml.hpp"
#include "support/temp_dir.hpp"
#include "text/white_space.hpp"

namespace lumora::codex_config {
namespace {

using lumora::testing::read_file;
using lumora::testing::TempDir;
using lumora::testing::write_file;

const std::filesystem::path kData = std::filesystem::path(LUMORA_TEST_DATA_DIR) / "config_toml";
constexpr const char* kBaseUrl = "https://relay.example.com/api/codex/v1";
// The quotes in the key and the backslashes in the catalog path force escaping in the written
// strings.
constexpr const char* kApiKey = "sk-test-\"123\"";
constexpr const char* kCatalogPath = "C:\\Users\\u\\.codex\\lumora.models.json";

std::vector<CatalogEntry> entries() {
    // corvane-pro comes first, with sort order 1, and is the model selected_model picks.
    return {{"corvane-pro", "Corvane Pro", std::nullopt, 1, true}, {"corvane-mini", "Corvane Mini", std::nullopt, 2, false}};
}

ConfigDocument applied(const std::string& text) {
    // A blank text starts from a new document rather than from a parse of nothing.
    ConfigDocument document = text::is_blank(text) ? new_config_document() : parse_config_toml(text).value();
    EXPECT_TRUE(apply_owned_keys(document, {kApiKey, kBaseUrl, selected_model(entries())}, kCatalogPath).ok());
    return document;
}

// What Codex reads back from the file we write: valid TOML with our keys and types.
void expect_codex_reads_our_keys(const std::string& text) {
    // Besides the values, this checks the fixed key order of the provider table and skills = true
    // under features.
    auto parsed = toml_edit::Document::parse(text);
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    const auto& root = parsed.document().root();
    EXPECT_EQ(root.get("model_provider")->as_string(), "lumora");
    EXPECT_EQ(root.get("model_catalog_json")->as_string(), kCatalogPath);
    EXPECT_EQ(root.get("model")->as_string(), "corvane-pro");
    EXPECT_EQ(root.get("preferred_auth_method")->as_string(), "apikey");
    const auto* provider = parsed.document().find_table({"model_providers", "lumora"});
    ASSERT_NE(provider, nullptr);
    std::vector<std::string> keys;
    for (const auto& entry : provider->entries()) keys.emplace_back(entry.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "base_url", "wire_api", "experimental_bearer_token",
                                              "requires_openai_auth", "supports_websockets"}));
    EXPECT_EQ(provider->get("name")->as_string(), "lumora");
    EXPECT_EQ(provider->get("base_url")->as_string(), kBaseUrl);
    EXPECT_EQ(provider->get("wire_api")->as_string(), "responses");
    EXPECT_EQ(provider->get("experimental_bearer_token")->as_string(), kApiKey);
    EXPECT_EQ(provider->get("requires_openai_auth")->as_bool(), false);
    EXPECT_EQ(provider->get("supports_websockets")->as_bool(), false);
    EXPECT_EQ(parsed.document().get({"features"}, "skills")->as_bool(), true);
}

// Each case: <name>.toml is the user's file, <name>.applied.toml what apply
// writes, <name>.cleared.toml what clear without a record then writes. With
// the user's file as the record, the merge of clear gives it back byte for
// byte, comments on our keys included, unless apply had to change a table's
// form (clear then gives back the backup itself when nothing else changed).
TEST(ConfigToml, GoldenFilesForApplyAndClear) {
    // Each case runs one document through apply, then a revert on a copy when the bytes must come
    // back, then removal without a record.
    struct Case {
        const char* name;
        bool merge_gives_back_bytes;
    };
    const Case cases[] = {
        {"blank", true},                   // no file: keys, empty [model_providers], provider, features
        {"user_file", true},               // comments, other providers, trust tables stay
        {"provider_with_comment", true},   // model_provider keeps place and both comments
        {"inline_providers", true},        // inline model_providers gets our entry in place
        {"nested_headers", false},         // implied model_providers keeps its form
        {"existing_lumora", true},         // our old table is replaced whole, in place
        {"dotted_keys", true},             // model_providers spelled with dotted keys
        {"crlf", true},                    // CRLF line endings throughout
    };
    const std::vector<AppliedValues> written = {{kApiKey, kBaseUrl, selected_model(entries())}};
    for (const auto& [name, merge_gives_back_bytes] : cases) {
        SCOPED_TRACE(name);
        const std::string input = read_file(kData / (std::string(name) + ".toml"));
        ConfigDocument document = applied(input);
        EXPECT_EQ(render_config(document), read_file(kData / (std::string(name) + ".applied.toml")));
        // The rendered text must also parse on its own and carry our keys with the right types.
        expect_codex_reads_our_keys(render_config(document));

        if (merge_gives_back_bytes) {
            // The revert works on a copy, so the removal below starts from the applied document.
            ConfigDocument reverted = document;
            ASSERT_TRUE(revert_owned_keys(reverted, parse_config_text(input).value(), written).ok());
            EXPECT_EQ(render_config(reverted), input);
        }

        remove_owned_without_record(document);
        EXPECT_EQ(render_config(document), read_file(kData / (std::string(name) + ".cleared.toml")));
        ASSERT_TRUE(parse_config_toml(render_config(document)));
        EXPECT_EQ(document.root().get("model_catalog_json"), nullptr);
    }
}

// A row added to the owned table joins its table wherever it stands: apply
// writes every key of a replaced-whole table, and clear takes all back.
TEST(ConfigToml, ARowAppendedToTheOwnedTableInAnyOrderGivesTheSameApplyAndClear) {
    // Three extra rows are inserted at every position from the front to the end of the table list:
    // one in our provider table, one at the root and one in a new tui table. This checks that row
    // order changes neither apply nor clear.
    const std::string user = read_file(kData / "user_file.toml");
    const OwnedTable provider_row{{"model_providers", "lumora"}, true, true, {{"stream_idle_timeout_ms", OwnedValue::fixed_bool, "true"}}};
    const OwnedTable top_row{{}, false, false, {{"show_raw_agent_reasoning", OwnedValue::fixed_bool, "false"}}};
    const OwnedTable new_table_row{{"tui"}, false, false, {{"lumora_hint", OwnedValue::fixed_string, "on"}}};
    const std::vector<AppliedValues> written = {{kApiKey, kBaseUrl, selected_model(entries())}};
    std::optional<std::string> first_applied;
    for (std::size_t position = 0; position <= owned_config_tables().size(); ++position) {
        SCOPED_TRACE("rows inserted at " + std::to_string(position));
        OwnedTables tables = owned_config_tables();
        for (const OwnedTable& row : {provider_row, top_row, new_table_row}) {
            // All three rows go in at the same index, so later rows land before earlier ones, and
            // min keeps the index inside the list.
            tables.insert(tables.begin() + static_cast<std::ptrdiff_t>(std::min(position, tables.size())), row);
        }
        ConfigDocument document = parse_config_toml(user).value();
        ASSERT_TRUE(apply_owned_keys(document, written.front(), kCatalogPath, tables).ok());
        const auto* provider = document.find_table({"model_providers", "lumora"});
        ASSERT_NE(provider, nullptr);
        // The six standard keys plus the added one.
        EXPECT_EQ(provider->entries().size(), 7u) << render_config(document);
        EXPECT_EQ(provider->get("experimental_bearer_token")->as_string(), kApiKey);
        EXPECT_EQ(provider->get("stream_idle_timeout_ms")->as_bool(), true);
        EXPECT_EQ(document.root().get("show_raw_agent_reasoning")->as_bool(), false);
        EXPECT_EQ(document.get({"tui"}, "lumora_hint")->as_string(), "on");
        // The provider entry is written whole in one place, whatever the row order.
        if (!first_applied) first_applied = render_config(document);
        // The provider header sits at the same offset for every order, which shows the table is
        // written once and whole.
        EXPECT_EQ(render_config(document).find("[model_providers.lumora]"), first_applied->find("[model_providers.lumora]"));

        ConfigDocument reverted = document;
        // The revert gives the user's bytes back even with the extra rows, and the removal then
        // deletes the provider table.
        ASSERT_TRUE(revert_owned_keys(reverted, parse_config_toml(user).value(), written, tables).ok());
        EXPECT_EQ(render_config(reverted), user);

        remove_owned_without_record(document, tables);
        EXPECT_EQ(document.find_table({"model_providers", "lumora"}), nullptr) << render_config(document);
    }
}

TEST(ConfigToml, ApplyIsStableWhenRunTwice) {
    // Applying to text that is already applied must change nothing.
    const std::string once = render_config(applied(read_file(kData / "user_file.toml")));
    EXPECT_EQ(render_config(applied(once)), once);
}

TEST(ConfigToml, ApplyWithoutModelsUsesTheFallbackModel) {
    ConfigDocument document = new_config_document();
    // With no models the fallback corvane-code is selected. A path with no special characters is
    // written as a plain basic string.
    ASSERT_TRUE(apply_owned_keys(document, {"k", kBaseUrl, selected_model({})}, "/home/u/.codex/lumora.models.json").ok());
    EXPECT_EQ(document.root().get("model")->as_string(), "corvane-code");
    EXPECT_NE(render_config(document).find("model_catalog_json = \"/home/u/.codex/lumora.models.json\"\n"),
              std::string::npos);
}

TEST(ConfigToml, CatalogPathWithControlCharactersFallsBackToTheEscapedForm) {
    // A newline in the path cannot go raw into a basic string, so the escaped form is used and the
    // value still reads back unchanged.
    ConfigDocument document = new_config_document();
    const std::string path = "C:\\odd\npath\\lumora.models.json";
    ASSERT_TRUE(apply_owned_keys(document, {"k", kBaseUrl, selected_model(entries())}, path).ok());
    EXPECT_EQ(document.root().get("model_catalog_json")->as_string(), path);
    EXPECT_TRUE(parse_config_toml(render_config(document)));
}

TEST(ConfigToml, ClearLeavesWhatIsNotOurs) {
    // A catalog of another tool stays; a provider other than ours is the
    // user's choice and stays; a non-string catalog value is not ours.
    const std::string other = read_file(kData / "other_catalog.toml");
    ConfigDocument document = parse_config_toml(other).value();
    remove_owned_without_record(document);
    EXPECT_EQ(render_config(document), other);

    document = parse_config_toml("model_provider = \"openai\"\nmodel_catalog_json = 3\n").value();
    remove_owned_without_record(document);
    EXPECT_EQ(render_config(document), "model_provider = \"openai\"\nmodel_catalog_json = 3\n");

    // The comment at the top is the file's, not its first key's.
    document = parse_config_toml("# mine\nmodel_provider = \"lumora\"\nmodel = \"m\"\n").value();
    remove_owned_without_record(document);
    EXPECT_EQ(render_config(document), "# mine\nmodel = \"m\"\n");

    // With no trace of an apply of ours, clear marks no table removable:
    // an entry holding only keys we write is the user's.
    OwnedTables no_trace = owned_config_tables();
    for (OwnedTable& table : no_trace) table.removed_without_record = false;
    for (const char* text : {"model_providers = { lumora = { name = \"lumora\" } }\n",
                             "[model_providers.lumora]\nname = \"lumora\"\nbase_url = \"https://x\"\n"}) {
        document = parse_config_toml(text).value();
        remove_owned_without_record(document, no_trace);
        EXPECT_EQ(render_config(document), text);
    }

    document = parse_config_toml("[model_providers]\n\n[model_providers.lumora]\nname = \"lumora\"\n").value();
    // With the default tables, our header table and the blank line before it are removed, and the
    // empty model_providers header stays.
    remove_owned_without_record(document);
    EXPECT_EQ(render_config(document), "[model_providers]\n");
}

TEST(ConfigToml, ReadModelProviderOnlyReadsStrings) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    // Only a root-level string, basic or literal, counts. A number, a table, an array or a nested
    // key gives no provider.
    const Case cases[] = {
        {"model_provider = \"openai\"\n", "openai"},
        {"model_provider = 'lit'\n", "lit"},
        {"model_provider = 3\n", std::nullopt},
        {"[model_provider]\nx = 1\n", std::nullopt},
        {"model_provider = [\"a\"]\n", std::nullopt},
        {"[t]\nmodel_provider = \"nested\"\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_model_provider(parse_config_toml(c.text).value()), c.expected);
    }
}

TEST(ConfigToml, ParseErrorNamesThePosition) {
    // A duplicate key is a parse error, reported at the line and column of the second definition.
    auto parsed = parse_config_toml("model = \"a\"\nmodel = \"b\"\n");
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().rfind("解析 config.toml 失败: line 2, column 1: ", 0), 0u) << parsed.error();
}

TEST(ConfigToml, ReadForEditing) {
    TempDir home;
    const auto path = home / "config.toml";
    // A missing file and a blank file both give success with no document, unlike a parse failure,
    // which is an error.
    auto absent = read_config_toml(path);
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent.value());

    write_file(path, " \n\t\n");
    auto blank = read_config_toml(path);
    ASSERT_TRUE(blank);
    EXPECT_FALSE(blank.value());

    write_file(path, "a = \n");
    auto broken = read_config_toml(path);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().rfind("解析 config.toml 失败: ", 0), 0u);

    write_file(path, "a = 1\n");
    auto read = read_config_toml(path);
    ASSERT_TRUE(read);
    ASSERT_TRUE(read.value());
    EXPECT_EQ(render_config(*read.value()), "a = 1\n");
}

TEST(ConfigToml, InspectConfig) {
    TempDir home;
    const auto config = home / "config.toml";
    const auto catalog = home / "lumora.models.json";
    // generic_string uses forward slashes, so the path needs no escaping inside the TOML string.
    const std::string ours = "model_provider = \"lumora\"\nmodel_catalog_json = \"" + catalog.generic_string() + "\"\n";
    struct Case {
        const char* name;
        std::optional<std::string> text;
        bool catalog_file;
        bool catalog_dir;
        std::optional<std::string> provider;
        bool flag;
    };
    // The flag is set only when the catalog value is a string naming the catalog file and that
    // file exists as a regular file. A missing, blank or unparsable config gives no provider and
    // no flag rather than an error.
    const Case cases[] = {
        {"no file", std::nullopt, true, false, std::nullopt, false},
        {"blank file", "  \n", true, false, std::nullopt, false},
        {"does not parse", "model_provider = \n", true, false, std::nullopt, false},
        {"ours with the catalog", ours, true, false, "lumora", true},
        {"ours without the catalog", ours, false, false, "lumora", false},
        {"a folder is no catalog", ours, false, true, "lumora", false},
        {"foreign catalog", "model_catalog_json = \"/x/other.json\"\n", true, false, std::nullopt, false},
        {"catalog not a string", "model_catalog_json = 1\n", true, false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with neither file present.
        std::filesystem::remove_all(config);
        std::filesystem::remove_all(catalog);
        if (c.text) write_file(config, *c.text);
        if (c.catalog_file) write_file(catalog, "{}\n");
        if (c.catalog_dir) std::filesystem::create_directories(catalog);
        auto inspection = inspect_config(home.path());
        ASSERT_TRUE(inspection) << inspection.error();
        EXPECT_EQ(inspection->model_provider, c.provider);
        EXPECT_EQ(inspection->catalog, c.flag);
    }
    std::filesystem::remove_all(config);
    std::filesystem::create_directories(config);
    // A config.toml that is a folder cannot be read, and unlike a parse failure this is an error.
    auto unreadable = inspect_config(home.path());
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().rfind("读取 ", 0), 0u) << unreadable.error();
}

}  // namespace
}  // namespace lumora::codex_config
