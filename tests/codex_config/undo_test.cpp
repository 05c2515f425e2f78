// Clear as a careful undo on homes used the way real ones are: Codex and the
// user keep writing between applies, applies fail half-way, odd files sit
// where ours should be. Nothing of the user's may be lost, nothing of ours
// may stay.

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/write_faults.hpp"
#include "codex_config/config_operations.hpp"
#include "codex_config/install_state.hpp"
#include "home_fixture.hpp"
#include "support/temp_dir.hpp"
#include "toml_edit/document.hpp"

namespace lumora::codex_config {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using lumora::testing::read_file;
using lumora::testing::ScopedEnv;
using lumora::testing::TempDir;
using lumora::testing::write_file;

std::vector<CodexCatalogModelInput> models(const char* first) {
    return {{first, std::nullopt, std::nullopt, "text", 0}, {"second", std::nullopt, std::nullopt, "text", 1}};
}

#ifndef _WIN32
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}
#endif

class UndoTest : public CodexHomeTest {
protected:
    void apply(const char* key, const char* model = "relay-model") {
        const auto applied = apply_codex_config(key, "https://relay.example", models(model));
        ASSERT_TRUE(applied.ok()) << applied.error();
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

#ifndef _WIN32
// The user's bits are on the file before it replaces ours: a clear killed
// right after its rename leaves no owner-only mode to be recorded later.
TEST_F(UndoTest, ClearGivesBackPermissionBitsBeforeTheRename) {
    write_file(home_ / "config.toml", "model = \"o3\"\n");
    write_file(home_ / "auth.json", "{\"tokens\": {}}\n");
    fs::permissions(home_ / "config.toml", static_cast<fs::perms>(0644));
    fs::permissions(home_ / "auth.json", static_cast<fs::perms>(0640));
    apply("sk-1");
    EXPECT_EQ(mode_of(home_ / "config.toml"), 0600u);
    std::vector<std::pair<std::string, mode_t>> renamed;
    fs::path temp;
    base::WriteFaults faults;
    faults.before_write = [&](const fs::path& path) -> std::optional<std::string> {
        temp = path;
        return std::nullopt;
    };
    faults.before_rename = [&]() -> std::optional<std::string> {
        renamed.emplace_back(temp.filename().string(), mode_of(temp));
        return std::nullopt;
    };
    base::set_write_faults(&faults);
    const auto cleared = clear_codex_config();
    base::set_write_faults(nullptr);
    ASSERT_TRUE(cleared.ok()) << cleared.error();
    ASSERT_EQ(renamed.size(), 2u);
    EXPECT_TRUE(renamed[0].first.starts_with(".config.toml.tmp-") && renamed[0].second == 0644u) << renamed[0].first;
    EXPECT_TRUE(renamed[1].first.starts_with(".auth.json.tmp-") && renamed[1].second == 0640u) << renamed[1].first;
    EXPECT_EQ(mode_of(home_ / "config.toml"), 0644u);
    EXPECT_EQ(mode_of(home_ / "auth.json"), 0640u);
}
#endif

TEST_F(UndoTest, TextThatIsNotUtf8IsRefusedBeforeAnythingIsWritten) {
    EXPECT_EQ(apply_codex_config("sk-\xff", "https://relay.example", {}).error(), "api_key 不是有效的 UTF-8 文本");
    EXPECT_EQ(apply_codex_config("sk-1", "https://relay.\xfe", {}).error(), "api_base 不是有效的 UTF-8 文本");
    EXPECT_EQ(apply_codex_config("sk-1", "https://relay.example", models("bad\xc3")).error(),
              "models 不是有效的 UTF-8 文本");
    EXPECT_FALSE(fs::exists(home_));
}

#ifndef _WIN32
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
#endif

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

#ifndef _WIN32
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
#endif

// A killed write leaves its temporary file, named by the platform's writer;
// the next operation removes every such file of ours, and only those.
TEST_F(UndoTest, ClearSweepsTempFilesOfKilledWritesOfEitherPlatform) {
    write_file(home_ / "config.toml", "model = \"o3\"\n");
    apply("sk-1");
    const char* const ours[] = {".config.toml.tmp-Ab12Cd", ".auth.json.tmp-Zz9999", ".auth.json.tmp-4242-1234567",
                                ".lumora-state.json.tmp-17-99"};
    const char* const others[] = {".config.toml.tmp-notours-kept", ".config.toml.tmp-12-x4", "config.toml.tmp-123456"};
    for (const char* name : ours) write_file(home_ / name, "experimental_bearer_token = \"sk-1\"");
    for (const char* name : others) write_file(home_ / name, "x");
    clear();
    for (const char* name : ours) EXPECT_FALSE(fs::exists(home_ / name)) << name;
    for (const char* name : others) EXPECT_TRUE(fs::exists(home_ / name)) << name;
}

// The user deletes our provider table by hand: the values of ours that
// remain still mark the file, so it does not become the backup and clear
// gives back what the user had.
TEST_F(UndoTest, OurValuesMarkAFileWhateverTableRemains) {
    const std::string user = "model = \"o3\"\nmodel_provider = \"openai\"\n\n[model_providers.openai]\nname = \"OpenAI\"\n";
    const std::string login = "{\"auth_mode\": \"chatgpt\"}";
    write_file(home_ / "config.toml", user);
    write_file(home_ / "auth.json", login);
    apply("sk-1");
    auto parsed = toml_edit::Document::parse(file("config.toml"));
    ASSERT_TRUE(parsed && parsed.document().remove({"model_providers"}, "lumora"));
    write_file(home_ / "config.toml", parsed.document().render());
    apply("sk-1");
    append("config.toml", kCodexEdit);
    clear();
    EXPECT_EQ(file("config.toml"), user + kCodexEdit);
    EXPECT_EQ(file("auth.json"), login);
    expect_nothing_of_ours({"sk-1", "relay-model", "lumora"});
}

// Without the state file our output still shows itself: the next apply
// records it with our values taken out, so clear writes none of them back.
TEST_F(UndoTest, AfterALostStateFileClearWritesNothingOfOursBack) {
    write_file(home_ / "config.toml", "model = \"o3\"\n\n[model_providers.openai]\nname = \"OpenAI\"\n");
    apply("sk-1");
    fs::remove(home_ / "lumora-state.json");
    apply("sk-2", "other-model");
    append("config.toml", kCodexEdit);
    clear();
    EXPECT_NE(file("config.toml").find("[model_providers.openai]\nname = \"OpenAI\"\n"), std::string::npos);
    EXPECT_NE(file("config.toml").find(kCodexEdit), std::string::npos);
    EXPECT_FALSE(fs::exists(home_ / "auth.json"));
    expect_nothing_of_ours({"sk-1", "sk-2", "relay-model", "other-model", "lumora", "apikey"});
}

// A comment after an owned key stays through apply, and a merged clear
// gives back the user's value together with its comment.
TEST_F(UndoTest, CommentsOnOwnedKeysSurviveApplyAndClear) {
    const std::string user = "model_provider = \"openai\"  # chosen by hand\nmodel = \"o3\" # fast\n";
    write_file(home_ / "config.toml", user);
    apply("sk-1");
    EXPECT_NE(file("config.toml").find("model_provider = \"lumora\"  # chosen by hand\n"), std::string::npos)
        << file("config.toml");
    append("config.toml", kCodexEdit);
    clear();
    EXPECT_EQ(file("config.toml"), user + kCodexEdit);
}

// A state an older build wrote: it filled the empty backup slots with our
// own output. Clear cleans such a backup before giving it back.
TEST_F(UndoTest, AnOlderBuildsBackupOfOurOwnOutputIsCleanedBeforeItIsGivenBack) {
    apply("sk-old");
    InstallState state = *load_install_state(home_).value();
    state.config_backup = file("config.toml");
    state.auth_backup = file("auth.json");
    state.previous_model_provider.reset();
    state.applied_values.clear();
    state.config_backup_mode.reset();
    state.auth_backup_mode.reset();
    std::string text = serialize_install_state(state);
    // Written as the older build did: no members after `models`.
    text = text.substr(0, text.find(",\n  \"appliedValues\"")) + "\n}";
    write_file(home_ / "lumora-state.json", text);
    for (const bool codex_edit : {false, true}) {
        SCOPED_TRACE(codex_edit ? "with a Codex edit" : "untouched");
        if (codex_edit) {
            write_file(home_ / "lumora-state.json", text);
            apply("sk-old");
            write_file(home_ / "lumora-state.json", text);
            append("config.toml", kCodexEdit);
        }
        clear();
        if (codex_edit) {
            EXPECT_EQ(file("config.toml"), kCodexEdit);
        } else {
            EXPECT_FALSE(fs::exists(home_ / "config.toml")) << file("config.toml");
        }
        EXPECT_FALSE(fs::exists(home_ / "auth.json"));
        expect_nothing_of_ours({"sk-old", "lumora", "apikey", "relay"});
    }
}

// Blank or broken files never win over a recorded backup: not at apply,
// where they would replace it, and not at clear, where they would stay.
TEST_F(UndoTest, BlankOrBrokenFilesNeverReplaceTheBackup) {
    const std::string config = "model = \"o3\"\n";
    const std::string login = "{\n  \"auth_mode\": \"chatgpt\"\n}\n";
    const std::pair<const char*, const char*> cases[] = {
        {"config.toml", ""}, {"config.toml", "\n  \n"}, {"auth.json", ""},
        {"auth.json", "null"}, {"auth.json", "{\"OPENAI_API_KEY\": \"sk-1\", \"auth_"}, {"auth.json", "[1]"},
    };
    for (const bool at_apply : {false, true}) {
        for (const auto& [name, broken] : cases) {
            SCOPED_TRACE(std::string(at_apply ? "before an apply: " : "before clear: ") + name + " = " + broken);
            fs::remove_all(home_);
            write_file(home_ / "config.toml", config);
            write_file(home_ / "auth.json", login);
            apply("sk-1");
            write_file(home_ / name, broken);
            if (at_apply) apply("sk-1");
            clear();
            EXPECT_EQ(file("config.toml"), config);
            EXPECT_EQ(file("auth.json"), login);
            expect_nothing_of_ours({"sk-1"});
        }
    }
    // Without a backup, a cut-short auth.json still holding our key is ours.
    fs::remove_all(home_);
    apply("sk-1");
    write_file(home_ / "auth.json", "{\"OPENAI_API_KEY\": \"sk-1\", \"auth_");
    clear();
    EXPECT_FALSE(fs::exists(home_ / "auth.json"));
}

// The lock: a lock file that cannot be had names its reason, a clear with
// nothing to do needs none, and no lock file or empty folder of ours stays.
TEST_F(UndoTest, LockFilesAndFoldersOfOursGoAndOnlyContentionIsReportedAsSuch) {
    fs::create_directories(home_ / "lumora-state.json.lock");  // a folder where the lock file goes
    write_file(home_ / "config.toml", "model = \"o3\"\n");
    const auto refused = apply_codex_config("sk-1", "https://relay.example", {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().rfind("无法创建锁文件 " + (home_ / "lumora-state.json.lock").string() + ": ", 0), 0u)
        << refused.error();
    EXPECT_TRUE(clear_codex_config().ok());  // nothing of ours to clear: no lock taken
    EXPECT_EQ(install_codex_config().error(), "尚无 Lumora 备份状态，请先完成一键授权登录");
    EXPECT_EQ(file("config.toml"), "model = \"o3\"\n");

    fs::remove(home_ / "lumora-state.json.lock");
    apply("sk-1");
    clear();
    for (const char* name : {"lumora-state.json.lock", "auth.json.lock", "skills"}) {
        EXPECT_FALSE(fs::exists(home_ / name)) << name;
    }
    // A skills folder that holds more than our skill stays.
    fs::create_directories(home_ / "skills" / "mine");
    apply("sk-1");
    clear();
    EXPECT_TRUE(fs::exists(home_ / "skills" / "mine"));
}

TEST_F(UndoTest, DeeplyNestedAuthJsonIsRefusedBeforeAnythingIsWritten) {
    const std::string deep = std::string(20000, '[') + std::string(20000, ']');
    write_file(home_ / "auth.json", deep);
    const auto applied = apply_codex_config("sk-1", "https://relay.example", {});
    EXPECT_EQ(applied.error(), "解析 auth.json 失败: values nested too deeply");
    EXPECT_FALSE(fs::exists(home_ / "config.toml"));
    EXPECT_FALSE(fs::exists(home_ / "lumora-state.json"));
    EXPECT_EQ(file("auth.json"), deep);
}

#ifndef _WIN32
// Links stay links: apply and clear write through them, and where clear
// would delete the file it empties the target instead.
TEST_F(UndoTest, LinksToNewOrBlankTargetsStayLinksAndKeepNothingOfOurs) {
    struct Case {
        const char* name;
        std::optional<std::string> target_text;  // nothing: the target does not exist yet
    };
    const Case cases[] = {{"config.toml", std::nullopt}, {"config.toml", ""}, {"auth.json", std::nullopt},
                          {"auth.json", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.target_text ? " linked to a blank file" : " linked to a new file"));
        fs::remove_all(dir_ / "ext");
        fs::remove_all(home_);
        fs::create_directories(home_);
        fs::create_directories(dir_ / "ext");
        const fs::path target = dir_ / "ext" / "target";
        if (c.target_text) write_file(target, *c.target_text);
        fs::create_symlink("../ext/target", home_ / c.name);
        apply("sk-1");
        EXPECT_NE(read_file(target).find("sk-1"), std::string::npos);
        clear();
        EXPECT_TRUE(fs::is_symlink(home_ / c.name));
        EXPECT_EQ(read_file(target), "");
    }
}
#endif

}  // namespace
}  // namespace lumora::codex_config
