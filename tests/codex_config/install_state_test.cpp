/*
 * Tests the install-state record. serialize_install_state writes a fixed key order, with null for
 * each absent member and [] for empty lists. save_install_state and load_install_state round-trip
 * a record, and on POSIX the file is left with mode 0600. parse_install_state rejects malformed or
 * mistyped JSON with a message naming the line and column. The capture and applied-value helpers
 * decide which backups and which past runs a record keeps. sample_state is the shared fixture:
 * both its exact serialized text and its round trip must match.
 */
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include "codex_config/install_state.hpp"
#include "support/temp_dir.hpp"

namespace lumora::codex_config {
namespace {

using lumora::testing::read_file;
using lumora::testing::TempDir;
using lumora::testing::write_file;

// Every text member holds something the writer must escape or pass through: quotes, a backslash,
// CR LF, a tab and Chinese text. The second appliedValues entry repeats the current key and URL.
InstallState sample_state() {
    InstallState state;
    state.applied = true;
    state.api_key = " sk-测试\"key\" ";
    state.base_url = "https://relay.example/api/codex/v1";
    state.previous_model_provider = "openai";
    state.auth_backup = "{\n  \"OPENAI_API_KEY\": \"old\"\n}\n";
    state.config_backup = "# 我的配置\r\nmodel = \"o3\"\r\n\tend";
    state.models = {
        {"corvane-code", "Corvane 代码", std::nullopt, "text", 0},
        {"vision-x", "Vision X", "看图 \\ 模型", "multimodal", 7},
    };
    state.applied_values = {{"sk-old", "https://old.example/api/codex/v1", "m"}, {state.api_key, state.base_url, "corvane-code"}};
    // Octal 0644 is decimal 420, which is why the expected JSON shows "configBackupMode": 420.
    state.config_backup_mode = 0644;
    return state;
}

// version is never set here, yet 2 is written. Keys come in a fixed order with two-space indents,
// absent optionals become null, empty vectors become [], and there is no final newline.
TEST(SaveInstallState, WritesTheExactLayoutWithoutBackups) {
    InstallState state;
    state.applied = true;
    state.api_key = "sk-1";
    state.base_url = "/api/codex/v1";
    EXPECT_EQ(serialize_install_state(state),
              "{\n"
              "  \"version\": 2,\n"
              "  \"applied\": true,\n"
              "  \"apiKey\": \"sk-1\",\n"
              "  \"baseUrl\": \"/api/codex/v1\",\n"
              "  \"previousModelProvider\": null,\n"
              "  \"authBackup\": null,\n"
              "  \"configBackup\": null,\n"
              "  \"models\": [],\n"
              "  \"appliedValues\": [],\n"
              "  \"configBackupMode\": null,\n"
              "  \"authBackupMode\": null,\n"
              "  \"skillInstalled\": null,\n"
              "  \"blankConfig\": null\n"
              "}");
}

TEST(SaveInstallState, WritesBackupsModelsAndChineseTextAsUtf8) {
    EXPECT_EQ(serialize_install_state(sample_state()),
              "{\n"
              "  \"version\": 2,\n"
              "  \"applied\": true,\n"
              "  \"apiKey\": \" sk-测试\\\"key\\\" \",\n"
              "  \"baseUrl\": \"https://relay.example/api/codex/v1\",\n"
              "  \"previousModelProvider\": \"openai\",\n"
              "  \"authBackup\": \"{\\n  \\\"OPENAI_API_KEY\\\": \\\"old\\\"\\n}\\n\",\n"
              "  \"configBackup\": \"# 我的配置\\r\\nmodel = \\\"o3\\\"\\r\\n\\tend\",\n"
              "  \"models\": [\n"
              "    {\n"
              "      \"slug\": \"corvane-code\",\n"
              "      \"displayName\": \"Corvane 代码\",\n"
              "      \"description\": null,\n"
              "      \"modality\": \"text\",\n"
              "      \"sortOrder\": 0\n"
              "    },\n"
              "    {\n"
              "      \"slug\": \"vision-x\",\n"
              "      \"displayName\": \"Vision X\",\n"
              "      \"description\": \"看图 \\\\ 模型\",\n"
              "      \"modality\": \"multimodal\",\n"
              "      \"sortOrder\": 7\n"
              "    }\n"
              "  ],\n"
              "  \"appliedValues\": [\n"
              "    {\n"
              "      \"apiKey\": \"sk-old\",\n"
              "      \"baseUrl\": \"https://old.example/api/codex/v1\",\n"
              "      \"model\": \"m\"\n"
              "    },\n"
              "    {\n"
              "      \"apiKey\": \" sk-测试\\\"key\\\" \",\n"
              "      \"baseUrl\": \"https://relay.example/api/codex/v1\",\n"
              "      \"model\": \"corvane-code\"\n"
              "    }\n"
              "  ],\n"
              "  \"configBackupMode\": 420,\n"
              "  \"authBackupMode\": null,\n"
              "  \"skillInstalled\": null,\n"
              "  \"blankConfig\": null\n"
              "}");
}

TEST(SaveInstallState, RoundTripsAndKeepsTheFileOwnerOnly) {
    TempDir home;
    ASSERT_TRUE(save_install_state(home.path(), sample_state()).ok());
#ifndef _WIN32  // Windows files take the folder's access list
    // Masking with 0777 keeps only the permission bits and drops the file-type bits from st_mode.
    struct stat info {};
    ::stat((home / "lumora-state.json").c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
    const auto loaded = load_install_state(home.path());
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    // Equality after loading needs every member back exactly as saved, including the mode and both
    // applied-value entries.
    EXPECT_EQ(**loaded, sample_state());
}

// A missing file is success with an empty optional, while a file of only whitespace is a parse
// error.
TEST(LoadInstallState, AbsentFileIsNoStateAndBadTextIsAParseFailure) {
    TempDir home;
    const auto none = load_install_state(home.path());
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());

    write_file(home / "lumora-state.json", "  \n");
    const auto blank = load_install_state(home.path());
    EXPECT_EQ(blank.error().rfind("解析 state 失败: ", 0), 0u) << blank.error();
    EXPECT_NE(blank.error().find("line 2"), std::string::npos) << blank.error();

    // A byte of 0xFF is not valid UTF-8, so loading fails while reading, with the read prefix and
    // the file path, before any JSON parsing.
    write_file(home / "lumora-state.json", "\xFF");
    EXPECT_EQ(load_install_state(home.path()).error(),
              "读取 " + (home / "lumora-state.json").string() + " 失败: stream did not contain valid UTF-8");
}

TEST(ParseInstallState, RejectsWhatIsNotAnInstallStateNamingTheLine) {
    // head leaves the object open without its closing brace, so each case can append members after
    // it.
    const std::string head = "{\n  \"version\": 2,\n  \"applied\": true,\n  \"apiKey\": \"k\",\n  \"baseUrl\": \"u\"";
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"duplicate key", head + ",\n  \"apiKey\": \"again\"\n}", "duplicate field `apiKey` at line 6, column 10"},
        {"missing key", "{\n  \"version\": 2,\n  \"applied\": true,\n  \"baseUrl\": \"u\"\n}",
         "missing field `apiKey` at line 5, column 1"},
        {"wrong type", "{\n  \"version\": 2,\n  \"applied\": \"yes\",\n  \"apiKey\": \"k\",\n  \"baseUrl\": \"u\"\n}",
         "invalid type: string, expected a boolean at line 3, column 18"},
        {"negative version", "{\"version\": -1, \"applied\": true, \"apiKey\": \"k\", \"baseUrl\": \"u\"}",
         "invalid value: integer `-1`, expected u32 at line 1, column 14"},
        {"fractional version", "{\"version\": 2.5, \"applied\": true, \"apiKey\": \"k\", \"baseUrl\": \"u\"}",
         "invalid type: floating point `2.5`, expected u32 at line 1, column 15"},
        {"version above u32", "{\"version\": 4294967296, \"applied\": true, \"apiKey\": \"k\", \"baseUrl\": \"u\"}",
         "invalid value: integer `4294967296`, expected u32 at line 1, column 22"},
        {"sortOrder above i32", head + ",\n  \"models\": [{\"slug\": \"a\", \"sortOrder\": 2147483648}]\n}",
         "invalid value: integer `2147483648`, expected i32 at line 6, column 50"},
        {"fractional sortOrder", head + ",\n  \"models\": [{\"slug\": \"a\", \"sortOrder\": 1.5}]\n}",
         "invalid type: floating point `1.5`, expected i32 at line 6, column 43"},
        {"model without slug", head + ",\n  \"models\": [{\"displayName\": \"A\"}]\n}",
         "missing field `slug` at line 6, column 33"},
        {"backup of wrong type", head + ",\n  \"authBackup\": 5\n}",
         "invalid type: integer `5`, expected a string at line 6, column 17"},
        {"root not an object", "[]", "invalid type: array, expected struct InstallState at line 1, column 2"},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_install_state(c.text);
        ASSERT_FALSE(parsed.ok()) << c.name;
        EXPECT_EQ(parsed.error(), c.message) << c.name;
    }
    for (const char* text : {"", "{\"version\": 2", "{} x"}) {
        const auto parsed = parse_install_state(text);
        ASSERT_FALSE(parsed.ok()) << text;
        EXPECT_NE(parsed.error().find("line 1, column"), std::string::npos) << parsed.error();
    }
}

// Unknown keys such as "extra" are ignored, null reads as an absent optional, and version 7 or 0
// is accepted. An empty apiKey passes and an omitted models list becomes empty.
TEST(ParseInstallState, AcceptsOptionalMembersExtraKeysAndAnyVersion) {
    const auto parsed = parse_install_state(
        "{\"version\": 7, \"applied\": false, \"apiKey\": \"\", \"baseUrl\": \"u\", \"extra\": {\"x\": [1]},"
        " \"authBackup\": null, \"models\": [{\"slug\": \"a\", \"sortOrder\": null, \"modality\": null}]}");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->version, 7u);
    EXPECT_EQ(parsed->api_key, "");
    EXPECT_FALSE(parsed->auth_backup.has_value());
    EXPECT_FALSE(parsed->previous_model_provider.has_value());
    ASSERT_EQ(parsed->models.size(), 1u);
    EXPECT_FALSE(parsed->models[0].sort_order.has_value());

    const auto no_models = parse_install_state("{\"version\": 0, \"applied\": true, \"apiKey\": \"k\", \"baseUrl\": \"u\"}");
    ASSERT_TRUE(no_models.ok());
    EXPECT_TRUE(no_models->models.empty());
}

TEST(CaptureRules, TakeTheUsersTextWithItsModeAndProvider) {
    struct Case {
        const char* name;
        std::string config;
        std::optional<std::string> provider;
        std::optional<std::string> expected_backup;
        std::optional<std::string> expected_provider;
    };
    // A user's "lumora" provider keeps its text as the backup but is not remembered as the
    // previous provider, so "stale" is cleared. A config of a single newline changes nothing, and
    // the earlier backup and provider stay.
    const Case cases[] = {
        {"user file with openai", "model_provider = \"openai\"\n", "openai", "model_provider = \"openai\"\n", "openai"},
        {"their own lumora provider", "model_provider = \"lumora\"\n", "lumora", "model_provider = \"lumora\"\n", std::nullopt},
        {"single newline", "\n", std::nullopt, "earlier", "stale"},
    };
    for (const Case& c : cases) {
        InstallState state;
        state.config_backup = "earlier";
        state.previous_model_provider = "stale";
        capture_config_backup(state, c.config, c.provider, 0644);
        EXPECT_EQ(state.config_backup, c.expected_backup) << c.name;
        EXPECT_EQ(state.previous_model_provider, c.expected_provider) << c.name;
    }

    InstallState auth;
    // The given mode is recorded along with the empty text.
    capture_auth_backup(auth, std::string(), 0640);
    EXPECT_EQ(auth.auth_backup, "");  // an empty file is a backup, not nothing
    EXPECT_EQ(auth.auth_backup_mode, 0640u);
}

// values_written falls back to the record's own apiKey, baseUrl and first model slug when
// applied_values is empty.
TEST(AppliedValues, EveryRunIsRememberedOnceAndOlderStatesCountTheirLastRun) {
    InstallState state;
    EXPECT_TRUE(values_written(state).empty());  // a fresh state wrote nothing
    state.api_key = "sk-1";
    state.base_url = "u1";
    state.models = {{"m1", "M1", std::nullopt, "text", 0}};
    // A state from an older build records no values: its last run counts.
    EXPECT_EQ(values_written(state), (std::vector<AppliedValues>{{"sk-1", "u1", "m1"}}));
    // The first remember stores the fallback run {sk-1, u1, m1} along with the new run. The
    // identical second call adds nothing, which leaves two entries.
    remember_applied_values(state, {"sk-2", "u2", "m2"});
    remember_applied_values(state, {"sk-2", "u2", "m2"});
    EXPECT_EQ(state.applied_values, (std::vector<AppliedValues>{{"sk-1", "u1", "m1"}, {"sk-2", "u2", "m2"}}));

    const std::string head = "{\"version\": 2, \"applied\": true, \"apiKey\": \"k\", \"baseUrl\": \"u\", ";
    // Each appliedValues entry needs all of its fields. Column 96 falls just after the entry's
    // closing brace.
    EXPECT_EQ(parse_install_state(head + "\"appliedValues\": [{\"apiKey\": \"k\"}]}").error(),
              "missing field `baseUrl` at line 1, column 96");
    // A mode of 4096 (octal 010000) is refused, while 384 loads as octal 0600.
    EXPECT_FALSE(parse_install_state(head + "\"configBackupMode\": 4096}").ok());
    EXPECT_EQ(parse_install_state(head + "\"authBackupMode\": 384}")->auth_backup_mode, 0600u);
}

}  // namespace
}  // namespace lumora::codex_config
