/*
 * Runs apply_codex_config, clear_codex_config, install_codex_config and codex_config_status end to
 * end on a temporary home chosen through CODEX_HOME. On its first run, apply backs up the user's
 * config.toml and auth.json into lumora-state.json, then writes our keys, the catalog, the key and
 * the skill files. Clear merges the backups back in while keeping later edits, and deletes what
 * apply added. Install replays apply from the stored state, and status only reads. Fixture homes
 * come from the test data folder, and base::WriteFaults makes a chosen write fail.
 */
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/write_faults.hpp"
#include "codex_config/config_operations.hpp"
#include "codex_config/embedded_resources.hpp"
#include "support/temp_dir.hpp"

namespace lumora::codex_config {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using lumora::testing::read_file;
using lumora::testing::ScopedEnv;
using lumora::testing::TempDir;
using lumora::testing::write_file;

const fs::path kData = fs::path(LUMORA_TEST_DATA_DIR) / "homes";

// Sort orders 10, 20 and 5 put mini first, so mini becomes the selected model. Vision has no
// modality and is marked multimodal from its slug.
std::vector<CodexCatalogModelInput> three_models() {
    return {
        {"corvane-code", "Corvane Code", "Fast coder", "text", 10},
        {"corvane-vision", std::nullopt, std::nullopt, std::nullopt, 20},
        {"corvane-mini", "Mini", std::nullopt, "text", 5},
    };
}

#ifndef _WIN32
mode_t mode_of(const fs::path& path) {
    // Only the permission bits are kept. A failed stat leaves the zeroed struct and reports 0.
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}
#endif

// A path as a JSON string literal (Windows paths hold backslashes).
std::string json_text(const fs::path& path) { return json(path.string()).dump(); }

// A Codex home in a temporary folder, selected through CODEX_HOME.
class CodexHomeTest : public ::testing::Test {
protected:
    // Members initialize in declaration order: home_ needs dir_, and env_ needs home_. They are
    // destroyed in reverse order, so CODEX_HOME is restored before the folder is removed.
    TempDir dir_;
    fs::path home_ = dir_ / "codex";
    ScopedEnv env_{"CODEX_HOME", home_.string()};

    std::string file(const char* name) { return read_file(home_ / name); }
    void put_user_files() {
        write_file(home_ / "config.toml", read_file(kData / "user-config.toml"));
        write_file(home_ / "auth.json", read_file(kData / "user-auth.json"));
    }
};

TEST_F(CodexHomeTest, FirstApplyOnAnEmptyHomeWritesEveryFile) {
    // The key is stored untrimmed even though the blank check trims it. The base URL loses its
    // trailing slash and gains the codex path. hasBackup is true because the state file now
    // exists.
    const auto status = apply_codex_config(" sk-live ", "https://relay.example/", three_models());
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(to_json(*status).dump(),
              nlohmann::ordered_json::parse("{\"applied\":true,\"codexHome\":" + json_text(home_) +
                          ",\"baseUrl\":\"https://relay.example/api/codex/v1\",\"hasBackup\":true,"
                          "\"modelProvider\":\"lumora\",\"modelCount\":3}")
                  .dump());
    // Dumping ordered_json keeps member order, so this comparison and the first-key check together
    // pin the field order of to_json.
    EXPECT_EQ(to_json(*status).begin().key(), "applied");

    // As a TOML basic string: Windows backslashes doubled.
    std::string catalog;
    // The catalog path is canonical and appears in a TOML basic string, so each backslash is
    // doubled.
    for (char c : fs::canonical(home_ / "lumora.models.json").string()) {
        catalog += c == '\\' ? "\\\\" : std::string(1, c);
    }
    EXPECT_EQ(file("config.toml"),
              "model_provider = \"lumora\"\n"
              "model_catalog_json = \"" + catalog + "\"\n"
              "model = \"corvane-mini\"\n"
              "preferred_auth_method = \"apikey\"\n"
              "\n"
              "[model_providers]\n"
              "\n"
              "[model_providers.lumora]\n"
              "name = \"lumora\"\n"
              "base_url = \"https://relay.example/api/codex/v1\"\n"
              "wire_api = \"responses\"\n"
              "experimental_bearer_token = \" sk-live \"\n"
              "requires_openai_auth = false\n"
              "supports_websockets = false\n"
              "\n"
              "[features]\n"
              "skills = true\n");
    EXPECT_EQ(file("auth.json"), "{\n  \"OPENAI_API_KEY\": \" sk-live \",\n  \"auth_mode\": \"apikey\"\n}\n");
#ifndef _WIN32  // Windows files take the folder's access list
    // Every file that holds the key is readable and writable by its owner only.
    for (const char* secret : {"auth.json", "lumora-state.json", "config.toml"}) {
        EXPECT_EQ(mode_of(home_ / secret), 0600u) << secret;
    }
#endif
    EXPECT_EQ(file("skills/gpt-image2/SKILL.md"), resources::skill_markdown);
    EXPECT_EQ(file("skills/gpt-image2/scripts/image2-generate.mjs"), resources::skill_script);
    EXPECT_EQ(file("skills/gpt-image2/agents/openai.yaml"), resources::skill_agent_yaml);

    // The backups are null because no user file existed, and the state keeps the models in sorted
    // order.
    const json state = json::parse(file("lumora-state.json"));
    EXPECT_EQ(state["apiKey"], " sk-live ");
    EXPECT_TRUE(state["configBackup"].is_null());
    EXPECT_TRUE(state["authBackup"].is_null());
    EXPECT_EQ(state["models"][0]["slug"], "corvane-mini");
    EXPECT_EQ(state["models"][2]["slug"], "corvane-vision");
    EXPECT_EQ(state["models"][2]["modality"], "multimodal");  // the slug says vision
    EXPECT_EQ(json::parse(file("lumora.models.json"))["models"].size(), 3u);
}

TEST_F(CodexHomeTest, ApplyRefusesABlankKeyAndWritesNothing) {
    // The key is checked before the home is created, so a refusal leaves no folder behind.
    EXPECT_EQ(apply_codex_config(" \t ", "https://relay.example", {}).error(), "api_key 为空");
    EXPECT_FALSE(fs::exists(home_));
}

TEST_F(CodexHomeTest, ApplyOnAUserHomeKeepsTheirFileAndClearRestoresItByteForByte) {
    put_user_files();
    const std::string config = file("config.toml");
    const std::string auth = file("auth.json");
    // The user's comments, other providers, project tables and MCP arguments must survive apply.
    // auth.json keeps the login tokens beside the new key.
    ASSERT_TRUE(apply_codex_config("sk-1", "https://relay.example", three_models()).ok());

    const std::string applied = file("config.toml");
    for (const char* kept : {"# My Codex settings", "approval_policy = \"on-request\"", "[model_providers.local]",
                             "[projects.\"/home/me/work\"]", "args = [\"-y\", \"docs-server\"]"}) {
        EXPECT_NE(applied.find(kept), std::string::npos) << kept;
    }
    EXPECT_NE(applied.find("model_provider = \"lumora\""), std::string::npos);
    const json auth_now = json::parse(file("auth.json"));
    EXPECT_EQ(auth_now["tokens"]["refresh_token"], "r");
    EXPECT_EQ(auth_now["OPENAI_API_KEY"], "sk-1");

    // A second apply (a new key) and an install change nothing of the backups.
    ASSERT_TRUE(apply_codex_config("sk-2", "https://relay.example", three_models()).ok());
    // previousModelProvider records the user's own provider, which is the one clear later
    // restores.
    const auto installed = install_codex_config();
    ASSERT_TRUE(installed.ok()) << installed.error();
    const json state = json::parse(file("lumora-state.json"));
    EXPECT_EQ(state["configBackup"], config);
    EXPECT_EQ(state["authBackup"], auth);
    EXPECT_EQ(state["previousModelProvider"], "openai");

    // Clear restores both files byte for byte and reports the user's provider, with applied false
    // and no backup left.
    const auto cleared = clear_codex_config();
    ASSERT_TRUE(cleared.ok()) << cleared.error();
    EXPECT_EQ(file("config.toml"), config);
    EXPECT_EQ(file("auth.json"), auth);
    EXPECT_FALSE(cleared->applied);
    EXPECT_FALSE(cleared->has_backup);
    EXPECT_EQ(cleared->model_provider, "openai");
    // The skills folder held nothing but our skill, so it goes too.
    for (const char* gone : {"lumora-state.json", "lumora.models.json", "skills"}) {
        // The state file and the catalog file are removed together with the skills folder.
        EXPECT_FALSE(fs::exists(home_ / gone)) << gone;
    }

    // A second clear finds no state and leaves the user's files alone.
    ASSERT_TRUE(clear_codex_config().ok());
    EXPECT_EQ(file("config.toml"), config);
    EXPECT_EQ(file("auth.json"), auth);
}

TEST_F(CodexHomeTest, ClearKeepsWhatCodexAndTheUserChangedAfterApply) {
    put_user_files();
    ASSERT_TRUE(apply_codex_config("sk-1", "https://relay.example", three_models()).ok());
    // Codex trusts a new project and the user picks another model; a newer
    // login adds members to auth.json.
    write_file(home_ / "config.toml",
               file("config.toml") + "\n[projects.\"/home/me/new\"]\ntrust_level = \"trusted\"\n");
    // 22 is the length of the model line, and the replacement model line has the same length, so
    // the rest of the file stays in place.
    std::string config = file("config.toml");
    config.replace(config.find("model = \"corvane-mini\""), 22, "model = \"corvane-code\"");
    write_file(home_ / "config.toml", config);
    json auth = json::parse(file("auth.json"));
    auth["last_refresh"] = "2026-12-01T00:00:00Z";
    write_file(home_ / "auth.json", auth.dump(2) + "\n");

    // The merge keeps the new project table and the user's model, drops every key of ours and
    // restores the user's provider. In auth.json the new member stays, the key returns to the
    // backed-up null and auth_mode is removed.
    ASSERT_TRUE(clear_codex_config().ok());
    const std::string restored = file("config.toml");
    EXPECT_NE(restored.find("[projects.\"/home/me/new\"]"), std::string::npos) << restored;
    EXPECT_NE(restored.find("model = \"corvane-code\""), std::string::npos) << restored;  // the user's choice
    EXPECT_NE(restored.find("model_provider = \"openai\""), std::string::npos) << restored;
    for (const char* ours : {"lumora", "preferred_auth_method", "model_catalog_json", "[features]"}) {
        EXPECT_EQ(restored.find(ours), std::string::npos) << ours << "\n" << restored;
    }
    EXPECT_NE(restored.find("[model_providers.local]"), std::string::npos);
    const json auth_after = json::parse(file("auth.json"));
    EXPECT_EQ(auth_after["last_refresh"], "2026-12-01T00:00:00Z");
    EXPECT_TRUE(auth_after["OPENAI_API_KEY"].is_null());  // back to the backed-up value
    EXPECT_FALSE(auth_after.contains("auth_mode"));
}

TEST_F(CodexHomeTest, ClearAfterRepeatedAppliesOnAnEmptyHomeLeavesNothingOfOurs) {
    ASSERT_TRUE(apply_codex_config("sk-1", "https://relay.example", three_models()).ok());
    ASSERT_TRUE(apply_codex_config("sk-1", "https://relay.example", three_models()).ok());
    ASSERT_TRUE(install_codex_config().ok());
    const json state = json::parse(file("lumora-state.json"));
    EXPECT_TRUE(state["configBackup"].is_null());  // our own output is no backup
    EXPECT_TRUE(state["authBackup"].is_null());

    ASSERT_TRUE(clear_codex_config().ok());
    const std::string config = file("config.toml");
    for (const char* ours : {"[model_providers.lumora]", "model_provider =", "model_catalog_json", "sk-1"}) {
        EXPECT_EQ(config.find(ours), std::string::npos) << ours << "\n" << config;
    }
    // There was no auth.json before apply, so clear deletes the one apply wrote.
    EXPECT_FALSE(fs::exists(home_ / "auth.json"));
}

TEST_F(CodexHomeTest, ClearWithoutStateStripsOnlyOurEntries) {
    write_file(home_ / "config.toml",
               "model_provider = \"lumora\"\nmodel_catalog_json = \"/x/LUMORA.MODELS.JSON\"\nmodel = \"m\"\n\n"
               "[model_providers.lumora]\nname = \"lumora\"\n\n[model_providers.other]\nname = \"o\"\n");
    write_file(home_ / "auth.json", "{\"OPENAI_API_KEY\": \"sk\"}");
    write_file(home_ / "skills/gpt-image2/SKILL.md", "x");
    ASSERT_TRUE(clear_codex_config().ok());
    // Without state, clear drops the lumora provider selection, a catalog reference in any letter
    // case and our provider table, and it keeps the other provider. auth.json is left alone
    // because there is no backup to compare it with.
    EXPECT_EQ(file("config.toml"), "model = \"m\"\n\n[model_providers.other]\nname = \"o\"\n");
    EXPECT_EQ(file("auth.json"), "{\"OPENAI_API_KEY\": \"sk\"}");  // untouched without a state
    // Without a record the skill folder is ours only when it holds our files.
    EXPECT_EQ(file("skills/gpt-image2/SKILL.md"), "x");

    // A provider the user selected is theirs.
    write_file(home_ / "config.toml", "model_provider = \"openai\"\n");
    ASSERT_TRUE(clear_codex_config().ok());
    EXPECT_EQ(file("config.toml"), "model_provider = \"openai\"\n");

    fs::remove_all(home_);
    // A missing home is not an error, and clear creates no files in it.
    const auto empty = clear_codex_config();
    ASSERT_TRUE(empty.ok());
    EXPECT_FALSE(fs::exists(home_ / "config.toml"));
}

TEST_F(CodexHomeTest, InstallNeedsAStateWithAKey) {
    // The checks run in this order: no state, then an empty stored key, then a key that is blank
    // after trimming, which gets the same message as apply.
    EXPECT_EQ(install_codex_config().error(), "尚无 Lumora 备份状态，请先完成一键授权登录");
    write_file(home_ / "lumora-state.json", "{\"version\": 2, \"applied\": true, \"apiKey\": \"\", \"baseUrl\": \"u\"}");
    EXPECT_EQ(install_codex_config().error(), "备份中无 API Key，请重新授权登录");
    write_file(home_ / "lumora-state.json", "{\"version\": 2, \"applied\": true, \"apiKey\": \"  \", \"baseUrl\": \"u\"}");
    EXPECT_EQ(install_codex_config().error(), "api_key 为空");
}

TEST_F(CodexHomeTest, StatusReportsWithoutChangingAnything) {
    // On a missing home, status reports nulls and a zero count and creates nothing.
    const auto missing = codex_config_status();
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(to_json(*missing).dump(), "{\"applied\":false,\"codexHome\":" + json_text(home_) +
                                            ",\"baseUrl\":null,\"hasBackup\":false,\"modelProvider\":null,"
                                            "\"modelCount\":0}");
    EXPECT_FALSE(fs::exists(home_));

    ASSERT_TRUE(apply_codex_config("sk", "https://relay.example", three_models()).ok());
    // applied also needs the catalog file, while the provider is still read from config.toml.
    fs::remove(home_ / "lumora.models.json");
    EXPECT_FALSE(codex_config_status()->applied);
    EXPECT_EQ(codex_config_status()->model_provider, "lumora");

    ASSERT_TRUE(apply_codex_config("sk", "https://relay.example", three_models()).ok());
    write_file(home_ / "config.toml", "model_provider = [1\n");
    // An unparsable config.toml makes status report no provider instead of failing, but apply
    // refuses it with the parse error.
    const auto broken = codex_config_status();
    ASSERT_TRUE(broken.ok());
    EXPECT_FALSE(broken->model_provider.has_value());
    EXPECT_EQ(apply_codex_config("sk", "u", {}).error().rfind("解析 config.toml 失败: ", 0), 0u);
}

// Whichever write fails, nothing of the user's is lost: a clear afterwards
// brings back their config.toml and auth.json byte for byte.
TEST_F(CodexHomeTest, AFailureAtAnyWriteLeavesTheOriginalsRecoverable) {
    // The Nth write of apply fails. Once apply succeeds, N has passed apply's last write and the
    // loop stops.
    for (int failing_write = 1; failing_write <= 12; ++failing_write) {
        fs::remove_all(home_);
        put_user_files();
        const std::string config = file("config.toml");
        const std::string auth = file("auth.json");

        int writes = 0;
        base::WriteFaults faults;
        // The hook applies to all writes, so it is removed before any assertion can return early
        // and before clear, which must run without faults.
        faults.before_write = [&](const fs::path&) -> std::optional<std::string> {
            return ++writes == failing_write ? std::optional<std::string>("No space left on device") : std::nullopt;
        };
        base::set_write_faults(&faults);
        const auto applied = apply_codex_config("sk-1", "https://relay.example", three_models());
        base::set_write_faults(nullptr);
        if (applied.ok()) {
            EXPECT_GT(failing_write, 1);
            break;  // every write of apply has had its turn to fail
        }
        // The error message carries the injected failure text.
        EXPECT_NE(applied.error().find("失败: No space left on device"), std::string::npos) << applied.error();

        const auto cleared = clear_codex_config();
        ASSERT_TRUE(cleared.ok()) << "write " << failing_write << ": " << cleared.error();
        EXPECT_EQ(file("config.toml"), config) << "write " << failing_write;
        EXPECT_EQ(file("auth.json"), auth) << "write " << failing_write;
    }
}

TEST_F(CodexHomeTest, ReportsAFolderWhereAFileShouldBe) {
    put_user_files();
    fs::remove(home_ / "auth.json");
    fs::create_directories(home_ / "auth.json");
    const auto applied = apply_codex_config("sk-1", "https://relay.example", three_models());
    // auth.json is read before config.toml is written, so this read failure leaves the user's
    // config as it was.
    EXPECT_EQ(applied.error(), "读取 " + (home_ / "auth.json").string() + " 失败: Is a directory");
    EXPECT_EQ(file("config.toml"), read_file(kData / "user-config.toml"));
}

}  // namespace
}  // namespace lumora::codex_config
