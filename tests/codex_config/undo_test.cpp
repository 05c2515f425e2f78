// Clear as a careful undo on homes used the way real ones are: Codex and the
// user keep writing between applies, applies fail half-way, odd files sit
// where ours should be. Nothing of the user's may be lost, nothing of ours
// may stay.

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "codex_config/config_operations.hpp"
#include "codex_config/install_state.hpp"
#include "support/temp_dir.hpp"

namespace lumora::codex_config {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using lumora::testing::read_file;
using lumora::testing::ScopedEnv;
using lumora::testing::TempDir;
using lumora::testing::write_file;

const char* const kCodexEdit = "\n[projects.\"/srv/later\"]\ntrust_level = \"trusted\"\n";

std::vector<CodexCatalogModelInput> models(const char* first) {
    return {{first, std::nullopt, std::nullopt, "text", 0}, {"second", std::nullopt, std::nullopt, "text", 1}};
}

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

class UndoTest : public ::testing::Test {
protected:
    TempDir dir_;
    fs::path home_ = dir_ / "codex";
    ScopedEnv env_{"CODEX_HOME", home_.string()};

    std::string file(const char* name) { return read_file(home_ / name); }
    void append(const char* name, const std::string& text) { write_file(home_ / name, file(name) + text); }
    void apply(const char* key, const char* model = "relay-model") {
        const auto applied = apply_codex_config(key, "https://relay.example", models(model));
        ASSERT_TRUE(applied.ok()) << applied.error();
    }
    void clear() {
        const auto cleared = clear_codex_config();
        ASSERT_TRUE(cleared.ok()) << cleared.error();
    }
    // Nothing of ours anywhere in the home: no key, no state, no catalog, no temp file.
    void expect_nothing_of_ours(const std::vector<std::string>& keys) {
        for (const auto& entry : fs::recursive_directory_iterator(home_)) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << entry.path();
            EXPECT_NE(name, "lumora-state.json");
            EXPECT_EQ(name.find("lumora.models.json"), std::string::npos);
            if (!entry.is_regular_file()) continue;
            const std::string text = read_file(entry.path());
            for (const std::string& key : keys) EXPECT_EQ(text.find(key), std::string::npos) << entry.path() << "\n" << text;
        }
    }
};

TEST_F(UndoTest, TablesSpelledWithDottedKeysLoseOnlyOurEntries) {
    const std::string user = "model_providers.openai.name = \"x\"\nfeatures.web_search = true\nmodel = \"o3\"\n";
    write_file(home_ / "config.toml", user);
    apply("sk-dotted");
    append("config.toml", kCodexEdit);
    clear();
    EXPECT_EQ(file("config.toml"), user + kCodexEdit);
    expect_nothing_of_ours({"sk-dotted"});
}

TEST_F(UndoTest, TheUsersOwnLumoraProviderComesBackAsItWas) {
    const std::string user =
        "model_provider = \"lumora\"\n\n[model_providers.lumora]\nname = \"Mine\"\nbase_url = \"https://mine.example\"\n"
        "env_key = \"MINE_KEY\"\n";
    write_file(home_ / "config.toml", user);
    apply("sk-mine");
    append("config.toml", kCodexEdit);
    clear();
    EXPECT_EQ(file("config.toml"), user + kCodexEdit);
    expect_nothing_of_ours({"sk-mine"});

    // Without a Codex edit the file comes back byte for byte.
    apply("sk-mine");
    clear();
    EXPECT_EQ(file("config.toml"), user + kCodexEdit);
}

// A second apply with a new key and new models that stops before it rewrites
// the files: the state already names the new run, yet the old key and the
// old model are still recognised as ours.
TEST_F(UndoTest, AReapplyThatFailsEarlyLeavesNothingOfOursAfterClear) {
    const std::string user =
        "# mine\nmodel = \"o3\"\nmodel_provider = \"openai\"\n\n[model_providers.openai]\nname = \"OpenAI\"\n";
    write_file(home_ / "config.toml", user);
    for (const bool codex_edit : {false, true}) {
        SCOPED_TRACE(codex_edit ? "with a Codex edit" : "untouched");
        apply("sk-old", "old-model");
        if (codex_edit) append("config.toml", kCodexEdit);
        fs::remove(home_ / "lumora.models.json");
        fs::create_directories(home_ / "lumora.models.json");  // the catalog cannot be written
        EXPECT_FALSE(apply_codex_config("sk-new", "https://other.example", models("new-model")).ok());
        fs::remove(home_ / "lumora.models.json");
        clear();
        EXPECT_EQ(file("config.toml"), user + (codex_edit ? kCodexEdit : ""));
        EXPECT_FALSE(fs::exists(home_ / "auth.json"));
        expect_nothing_of_ours({"sk-old", "sk-new", "old-model", "relay.example"});
    }
}

// A login or a config.toml of the user's that arrives after the first
// apply is what clear gives back, not the state before that apply.
TEST_F(UndoTest, FilesTheUserWroteBetweenAppliesAreTheBackup) {
    apply("sk-1");
    const std::string login = "{\"auth_mode\": \"chatgpt\", \"tokens\": {\"refresh_token\": \"r\"}}";
    write_file(home_ / "auth.json", login);
    const std::string config = "model = \"gpt-5\"\n\n[tui]\nnotifications = true\n";
    write_file(home_ / "config.toml", config);
    apply("sk-1");
    apply("sk-2");
    clear();
    EXPECT_EQ(file("auth.json"), login);
    EXPECT_EQ(file("config.toml"), config);
    expect_nothing_of_ours({"sk-1", "sk-2"});
}

TEST_F(UndoTest, OurOwnOutputIsNeverABackup) {
    apply("sk-1");
    append("config.toml", kCodexEdit);
    apply("sk-2");
    clear();
    EXPECT_EQ(file("config.toml"), kCodexEdit);  // the trust entry alone is the user's
    EXPECT_FALSE(fs::exists(home_ / "auth.json"));
    expect_nothing_of_ours({"sk-1", "sk-2"});

    apply("sk-3");
    clear();
    EXPECT_EQ(file("config.toml"), kCodexEdit);
}

TEST_F(UndoTest, AnAuthFileOnlyReformattedSinceApplyGoesAway) {
    apply("sk-1");
    write_file(home_ / "auth.json", json::parse(file("auth.json")).dump() + "\n");
    clear();
    EXPECT_FALSE(fs::exists(home_ / "auth.json"));
    EXPECT_FALSE(fs::exists(home_ / "config.toml"));  // it did not exist before apply
}

TEST_F(UndoTest, NoReferenceToADeletedCatalogIsGivenBack) {
    const std::string user = "model_catalog_json = \"/home/me/.codex/lumora-model-catalog.json\"\nmodel = \"o3\"\n";
    for (const bool codex_edit : {false, true}) {
        SCOPED_TRACE(codex_edit ? "with a Codex edit" : "untouched");
        fs::remove_all(home_);
        write_file(home_ / "config.toml", user);
        apply("sk-1");
        if (codex_edit) append("config.toml", kCodexEdit);
        clear();
        EXPECT_EQ(file("config.toml"), "model = \"o3\"\n" + std::string(codex_edit ? kCodexEdit : ""));
    }
}

TEST_F(UndoTest, ClearGivesBackPermissionBitsAndSweepsTempFilesOfKilledWrites) {
    write_file(home_ / "config.toml", "model = \"o3\"\n");
    write_file(home_ / "auth.json", "{\"tokens\": {}}\n");
    fs::permissions(home_ / "config.toml", static_cast<fs::perms>(0644));
    fs::permissions(home_ / "auth.json", static_cast<fs::perms>(0640));
    apply("sk-1");
    EXPECT_EQ(mode_of(home_ / "config.toml"), 0600u);
    write_file(home_ / ".config.toml.tmp-Ab12Cd", "experimental_bearer_token = \"sk-1\"");
    write_file(home_ / ".auth.json.tmp-Zz9999", "{\"OPENAI_API_KEY\": \"sk-1\"}");
    write_file(home_ / ".config.toml.tmp-notours-kept", "x");
    clear();
    EXPECT_EQ(mode_of(home_ / "config.toml"), 0644u);
    EXPECT_EQ(mode_of(home_ / "auth.json"), 0640u);
    EXPECT_FALSE(fs::exists(home_ / ".config.toml.tmp-Ab12Cd"));
    EXPECT_FALSE(fs::exists(home_ / ".auth.json.tmp-Zz9999"));
    EXPECT_TRUE(fs::exists(home_ / ".config.toml.tmp-notours-kept"));  // not a name our writes use
}

TEST_F(UndoTest, TextThatIsNotUtf8IsRefusedBeforeAnythingIsWritten) {
    EXPECT_EQ(apply_codex_config("sk-\xff", "https://relay.example", {}).error(), "api_key 不是有效的 UTF-8 文本");
    EXPECT_EQ(apply_codex_config("sk-1", "https://relay.\xfe", {}).error(), "api_base 不是有效的 UTF-8 文本");
    EXPECT_EQ(apply_codex_config("sk-1", "https://relay.example", models("bad\xc3")).error(),
              "models 不是有效的 UTF-8 文本");
    EXPECT_FALSE(fs::exists(home_));
}

TEST_F(UndoTest, AHomePathThatIsNotUtf8StillGetsItsCatalogReference) {
    const fs::path profile = dir_ / "caf\xe9";
    ScopedEnv no_codex_home("CODEX_HOME", std::nullopt);
    ScopedEnv home("HOME", profile.string());
    const auto applied = apply_codex_config("sk-1", "https://relay.example", {});
    ASSERT_TRUE(applied.ok()) << applied.error();
    const std::string config = read_file(profile / ".codex/config.toml");
    EXPECT_NE(config.find("model_catalog_json = \"" + (dir_ / "caf\xEF\xBF\xBD/.codex/lumora.models.json").string() + "\""),
              std::string::npos)
        << config;
}

TEST_F(UndoTest, MessagesNeverQuoteTheKeyOrABackup) {
    fs::create_directories(home_);
    const std::string head = "{\"version\": 2, \"applied\": true, \"baseUrl\": \"u\", ";
    for (const std::string& state : {head + "\"apiKey\": \"sk-secret-key",
                                     head + "\"apiKey\": \"k\", \"configBackup\": \"secret = \\q\"}"}) {
        write_file(home_ / "lumora-state.json", state);
        const std::string message = clear_codex_config().error();
        EXPECT_EQ(message.rfind("解析 state 失败: ", 0), 0u) << message;
        EXPECT_NE(message.find("line 1, column"), std::string::npos) << message;
        EXPECT_EQ(message.find("secret"), std::string::npos) << message;
    }
}

// Only regular files are read or replaced; anything else is refused with
// the read or write message and left as it was.
TEST_F(UndoTest, OddFilesWhereConfigTomlShouldBeAreRefusedAndLeftAlone) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string message;  // after "{verb} {path} 失败: "
        bool write;           // refused at the write rather than the read
    };
    const fs::path config = home_ / "config.toml";
    std::vector<Case> cases = {
        {"FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, "not a regular file", false},
        {"symbolic-link loop",
         [&](const fs::path& p) {
             fs::create_symlink("loop-b", p);
             fs::create_symlink("config.toml", home_ / "loop-b");
         },
         "Too many levels of symbolic links", false},
        {"read-only file",
         [](const fs::path& p) {
             write_file(p, "model = \"o3\"\n");
             fs::permissions(p, static_cast<fs::perms>(0444));
         },
         "Permission denied", true},
    };
    if (::geteuid() == 0) {
        cases.push_back({"link to a character device",
                         [&](const fs::path& p) {
                             ASSERT_EQ(::mknod((dir_ / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
                             fs::create_symlink(dir_ / "null", p);
                         },
                         "not a regular file", false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home_);
        fs::create_directories(home_);
        c.make(config);
        const fs::file_type before = fs::symlink_status(config).type();
        const auto applied = apply_codex_config("sk-1", "https://relay.example", {});
        EXPECT_EQ(applied.error(), std::string(c.write ? "写入 " : "读取 ") + config.string() + " 失败: " + c.message);
        EXPECT_EQ(fs::symlink_status(config).type(), before);
        if (c.write) {
            EXPECT_EQ(file("config.toml"), "model = \"o3\"\n");
        }
        EXPECT_EQ(codex_config_status().ok(), c.write);  // status reads config.toml too
    }
    if (::geteuid() == 0) {
        EXPECT_TRUE(fs::is_character_file(dir_ / "null"));
    }
}

}  // namespace
}  // namespace lumora::codex_config
