// What is the user's stays the user's, whatever its shape, its owner or its
// age: entries that merely look like ours, inline tables, the file's own
// comments, older builds' backups, folders and links where ours would go,
// files of other users, odd lock files and home paths.

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "codex_config/config_operations.hpp"
#include "codex_config/home_lock.hpp"
#include "codex_config/install_state.hpp"
#include "home_fixture.hpp"
#include "support/temp_dir.hpp"
#include "toml_edit/document.hpp"
#ifndef _WIN32
#include "support/unprivileged.hpp"
#endif

namespace lumora::codex_config {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using lumora::testing::read_file;
using lumora::testing::ScopedEnv;
using lumora::testing::TempDir;
using lumora::testing::write_file;

class OwnershipTest : public CodexHomeTest {
protected:
    void apply(const char* key) {
        const auto applied = apply_codex_config(key, "https://relay.example",
                                                {{"relay-model", std::nullopt, std::nullopt, "text", 0}});
        ASSERT_TRUE(applied.ok()) << applied.error();
    }
    // Sets a value the way Codex does: through a format-preserving edit.
    void codex_sets(const toml_edit::Path& table, const char* key, const char* value) {
        auto parsed = toml_edit::Document::parse(file("config.toml"));
        ASSERT_TRUE(parsed);
        ASSERT_TRUE(parsed.document().set_value(table, key, value));
        write_file(home_ / "config.toml", parsed.document().render());
    }
};

// A relay set up by hand holds only keys apply also writes. It is the
// user's: a clear on a home never applied leaves it, and apply → clear gives
// it back, with its login, byte for byte or around Codex's later edits.
TEST_F(OwnershipTest, AHandWrittenRelayEntryThatLooksLikeOursIsTheUsers) {
    const std::string config =
        "model_provider = \"lumora\"\n\n[model_providers.lumora]\nname = \"lumora\"\n"
        "base_url = \"https://mine.example/api/codex/v1\"\nwire_api = \"responses\"\n"
        "experimental_bearer_token = \"sk-hand\"\nrequires_openai_auth = false\n";
    const std::string auth = "{\n  \"OPENAI_API_KEY\": \"sk-hand\",\n  \"auth_mode\": \"apikey\"\n}\n";
    write_file(home_ / "config.toml", config);
    write_file(home_ / "auth.json", auth);
    clear();
    EXPECT_EQ(file("config.toml"), config);
    EXPECT_EQ(file("auth.json"), auth);

    for (const bool codex_edit : {false, true}) {
        SCOPED_TRACE(codex_edit ? "with a Codex edit" : "untouched");
        apply("sk-1");
        const std::string state = file("lumora-state.json");
        EXPECT_EQ(json::parse(state)["configBackup"], config);
        EXPECT_EQ(json::parse(state)["authBackup"], auth);
        if (codex_edit) append("config.toml", kCodexEdit);
        ASSERT_TRUE(install_codex_config().ok());  // repeats the apply, records nothing new
        EXPECT_EQ(json::parse(file("lumora-state.json"))["appliedValues"].size(), 1u);
        clear();
        EXPECT_EQ(file("config.toml"), config + (codex_edit ? kCodexEdit : ""));
        EXPECT_EQ(file("auth.json"), auth);
        write_file(home_ / "config.toml", config);
    }
}

// Inline tables take our keys in place: while applied the user's features
// stay on and their providers stay there; what Codex changes in them then
// is kept by clear, and nothing else of the line moves.
TEST_F(OwnershipTest, InlineTablesAreEditedInPlaceNeverReplaced) {
    const std::string config =
        "model_provider = \"openai\"\nfeatures = {web_search = true, unified_exec=false}\n"
        "model_providers = { openai = { name = \"OpenAI\" } }\n";
    write_file(home_ / "config.toml", config);
    apply("sk-1");
    {
        auto parsed = toml_edit::Document::parse(file("config.toml"));
        ASSERT_TRUE(parsed) << file("config.toml");
        const auto& document = parsed.document();
        EXPECT_EQ(document.get({"features"}, "web_search")->as_bool(), true);
        EXPECT_EQ(document.get({"features"}, "skills")->as_bool(), true);
        EXPECT_NE(document.get({"model_providers"}, "openai"), nullptr);
        EXPECT_NE(document.get({"model_providers", "lumora"}, "experimental_bearer_token"), nullptr);
        EXPECT_NE(file("config.toml").find("features = {web_search = true, unified_exec=false, skills = true}"),
                  std::string::npos)
            << file("config.toml");
    }
    clear();
    EXPECT_EQ(file("config.toml"), config);

    // Codex turns a feature off and adds a provider while applied.
    apply("sk-1");
    codex_sets({"features"}, "web_search", "false");
    codex_sets({"model_providers"}, "azure", "{ name = \"Azure\" }");
    clear();
    EXPECT_EQ(file("config.toml"),
              "model_provider = \"openai\"\nfeatures = {web_search = false, unified_exec=false}\n"
              "model_providers = { openai = { name = \"OpenAI\" }, azure = { name = \"Azure\" } }\n");
}

// The comment block at the top is the file's: removing the key that
// follows it (ours) leaves it.
TEST_F(OwnershipTest, TheFilesLeadingCommentsStayWhenItsFirstKeyGoes) {
    const std::string users[] = {
        "# My Codex settings\n# (keep this header)\n\n[tui]\nnotifications = true\n",
        "# header\n[tui]\nnotifications = true\n",
        "\xEF\xBB\xBF# with a BOM\r\n\r\n[tui]\r\nnotifications = true\r\n",
        "# only a comment, no final newline",
    };
    for (const std::string& user : users) {
        SCOPED_TRACE(user);
        fs::remove_all(home_);
        write_file(home_ / "config.toml", user);
        apply("sk-1");
        append("config.toml", kCodexEdit);
        clear();
        EXPECT_EQ(file("config.toml"), user + kCodexEdit);
    }
    // Without a record too: the comment above our first key stays.
    fs::remove_all(home_);
    apply("sk-1");
    write_file(home_ / "config.toml", "# my header\n\n" + file("config.toml"));
    fs::remove(home_ / "lumora-state.json");
    clear();
    EXPECT_EQ(file("config.toml").rfind("# my header\n", 0), 0u) << file("config.toml");
}

// The user's own provider entry with comments inside: apply sets our keys
// in its place and clear gives back every line, comments included, after
// Codex changed something else.
TEST_F(OwnershipTest, CommentsInsideTheUsersOwnEntryComeBack) {
    const std::string config =
        "model_provider = \"lumora\"\n\n[model_providers.lumora]\n# my own relay\nname = \"Mine\"  # shown in the picker\n"
        "# the endpoint\nbase_url = \"https://mine.example/v1\"\n# read from the environment\nenv_key = \"MINE_KEY\"\n"
        "query_params = { api-version = \"1\" }  # kept\n";
    write_file(home_ / "config.toml", config);
    apply("sk-1");
    EXPECT_EQ(file("config.toml").find("MINE_KEY"), std::string::npos);  // one record for Codex
    EXPECT_NE(file("config.toml").find("# the endpoint\nbase_url = \"https://relay.example/api/codex/v1\"\n"),
              std::string::npos)
        << file("config.toml");
    append("config.toml", kCodexEdit);
    clear();
    const std::string cleared = file("config.toml");
    for (const char* line : {"# my own relay\nname = \"Mine\"  # shown in the picker\n",
                             "# the endpoint\nbase_url = \"https://mine.example/v1\"\n",
                             "# read from the environment\nenv_key = \"MINE_KEY\"\n",
                             "query_params = { api-version = \"1\" }  # kept\n", kCodexEdit}) {
        EXPECT_NE(cleared.find(line), std::string::npos) << line << "\n---\n" << cleared;
    }
    EXPECT_EQ(cleared.find("sk-1"), std::string::npos);
}

// An older build kept only its last key, and filled the empty auth backup
// with its own output holding an earlier key: clear gives back neither
// (the user never had an auth.json).
TEST_F(OwnershipTest, AnOlderBuildsBackupNeverGivesBackAKeyItWrote) {
    const std::string config = "model = \"o3\"\n";
    write_file(home_ / "config.toml", config);
    apply("sk-earlier");
    const std::string earlier_output = file("auth.json");
    apply("sk-last");
    json state = json::parse(file("lumora-state.json"));
    for (const char* member : {"appliedValues", "configBackupMode", "authBackupMode", "skillInstalled"}) state.erase(member);
    state["authBackup"] = earlier_output;
    write_file(home_ / "lumora-state.json", state.dump(2));
    clear();
    EXPECT_FALSE(fs::exists(home_ / "auth.json")) << file("auth.json");
    EXPECT_EQ(file("config.toml"), config);

    // The same state met by an apply first: the record it saves holds no
    // key of ours as a backup either.
    apply("sk-earlier");
    apply("sk-last");
    write_file(home_ / "lumora-state.json", state.dump(2));
    apply("sk-next");
    EXPECT_TRUE(json::parse(file("lumora-state.json"))["authBackup"].is_null());
    clear();
    EXPECT_FALSE(fs::exists(home_ / "auth.json"));
    EXPECT_EQ(file("config.toml"), config);
}

#ifndef _WIN32
// A folder or link of the user's where our skill or catalog would go is
// left alone: never overwritten, never deleted.
TEST_F(OwnershipTest, TheUsersSkillFolderAndCatalogLinkAreLeftAlone) {
    const fs::path skill = home_ / "skills" / "gpt-image2";
    write_file(skill / "SKILL.md", "my own skill\n");
    write_file(skill / "notes.txt", "mine\n");
    apply("sk-1");
    EXPECT_EQ(read_file(skill / "SKILL.md"), "my own skill\n");
    clear();
    EXPECT_EQ(read_file(skill / "SKILL.md"), "my own skill\n");
    EXPECT_EQ(read_file(skill / "notes.txt"), "mine\n");

    // A link to a skill folder elsewhere.
    fs::remove_all(home_);
    write_file(dir_ / "elsewhere" / "SKILL.md", "linked skill\n");
    fs::create_directories(home_ / "skills");
    fs::create_symlink(dir_ / "elsewhere", skill);
    apply("sk-1");
    clear();
    EXPECT_TRUE(fs::is_symlink(skill));
    EXPECT_EQ(read_file(dir_ / "elsewhere" / "SKILL.md"), "linked skill\n");
    EXPECT_EQ(fs::directory_iterator(dir_ / "elsewhere")->path().filename(), "SKILL.md");

    // A link under the catalog's name: apply refuses before writing anything.
    fs::remove_all(home_);
    fs::create_directories(home_);
    write_file(dir_ / "catalog.json", "{\"models\": [\"mine\"]}");
    fs::create_symlink(dir_ / "catalog.json", home_ / "lumora.models.json");
    write_file(home_ / "config.toml", "model = \"o3\"\n");
    const auto refused = apply_codex_config("sk-1", "https://relay.example", {});
    EXPECT_EQ(refused.error(), "写入 " + (home_ / "lumora.models.json").string() + " 失败: File exists");
    EXPECT_EQ(file("config.toml"), "model = \"o3\"\n");
    EXPECT_FALSE(fs::exists(home_ / "lumora-state.json"));
    clear();
    EXPECT_TRUE(fs::is_symlink(home_ / "lumora.models.json"));
    EXPECT_EQ(read_file(dir_ / "catalog.json"), "{\"models\": [\"mine\"]}");

    // Our own skill without a record (a lost state) still goes.
    fs::remove(home_ / "lumora.models.json");
    apply("sk-1");
    fs::remove(home_ / "lumora-state.json");
    clear();
    EXPECT_FALSE(fs::exists(skill));
}

// A dangling link as a lock file can never be opened: the run fails at
// once, naming it, and before config.toml holds anything of ours.
TEST_F(OwnershipTest, ADanglingLockLinkFailsAtOnceBeforeAnyWrite) {
    for (const char* lock : {"lumora-state.json.lock", "auth.json.lock"}) {
        SCOPED_TRACE(lock);
        fs::remove_all(home_);
        fs::create_directories(home_);
        write_file(home_ / "config.toml", "model = \"o3\"\n");
        fs::create_symlink(dir_ / "nowhere", home_ / lock);
        const auto started = std::chrono::steady_clock::now();
        const auto applied = apply_codex_config("sk-1", "https://relay.example", {});
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
        EXPECT_EQ(applied.error(), "无法创建锁文件 " + (home_ / lock).string() + ": dangling symbolic link");
        EXPECT_EQ(file("config.toml"), "model = \"o3\"\n");
        EXPECT_FALSE(fs::exists(home_ / "lumora-state.json"));
    }
}

// An auth.json.lock a killed apply left goes with the next operation.
TEST_F(OwnershipTest, AnAuthLockAKilledRunLeftGoes) {
    apply("sk-1");
    write_file(home_ / "auth.json.lock", "");
    clear();
    EXPECT_FALSE(fs::exists(home_ / "auth.json.lock"));
}

// A state file nested very deep is refused quickly, without memory
// growing with the square of its depth.
TEST_F(OwnershipTest, ADeeplyNestedStateIsRefused) {
    const std::string deep = "{\"version\": 2, \"applied\": true, \"apiKey\": \"k\", \"baseUrl\": \"u\", \"x\": " +
                             std::string(100000, '[') + std::string(100000, ']') + "}";
    write_file(home_ / "lumora-state.json", deep);
    const auto cleared = clear_codex_config();
    EXPECT_EQ(cleared.error(), "解析 state 失败: values nested too deeply at line 1, column 196");
}

// Issue: a link whose target did not exist before apply is left dangling
// again by clear, never pointing at an empty file Codex cannot read.
TEST_F(OwnershipTest, ALinksMissingTargetIsRemovedAgainAndABlankOneStaysBlank) {
    for (const char* name : {"config.toml", "auth.json"}) {
        for (const bool blank : {false, true}) {
            SCOPED_TRACE(std::string(name) + (blank ? " to a blank file" : " to a missing file"));
            fs::remove_all(home_);
            fs::remove_all(dir_ / "ext");
            fs::create_directories(home_);
            fs::create_directories(dir_ / "ext");
            if (blank) write_file(dir_ / "ext" / "target", "");
            fs::create_symlink("../ext/target", home_ / name);
            apply("sk-1");
            clear();
            EXPECT_TRUE(fs::is_symlink(home_ / name));
            EXPECT_EQ(fs::exists(dir_ / "ext" / "target"), blank);
            if (blank) {
                EXPECT_EQ(read_file(dir_ / "ext" / "target"), "");
            }
        }
    }
}

// Owners: a run as root in a user's home, or through links into another
// user's file, leaves every file with the owner and group it had, and new
// files (lock included) with the home's owner; a run as that user then
// clears. A run that cannot keep an owner refuses before writing anything.
class OwnersTest : public OwnershipTest {
protected:
    static constexpr uid_t kUser = lumora::testing::kNobody;  // owns the home; the unprivileged runs run as it
    static constexpr uid_t kOther = 4343;  // owns a file the home links to

    static std::pair<uid_t, gid_t> owner_of(const fs::path& path) {
        struct stat info {};
        ::stat(path.c_str(), &info);
        return {info.st_uid, info.st_gid};
    }
    static void give(const fs::path& path, uid_t uid) { ASSERT_EQ(::lchown(path.c_str(), uid, uid), 0) << path; }

};

TEST_F(OwnersTest, EveryFileKeepsItsOwnerThroughApplyAndClearAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files as other users";
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    const std::string config = "model = \"o3\"\n";
    const std::string login = "{\"auth_mode\": \"chatgpt\"}";
    struct Case {
        const char* name;
        bool auth_linked;  // auth.json: a link chain into a file of another user
    };
    for (const Case c : {Case{"files of the user", false}, Case{"a link chain to another user's file", true}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home_);
        fs::remove_all(dir_ / "other");
        fs::create_directories(home_);
        write_file(home_ / "config.toml", config);
        ::chmod((home_ / "config.toml").c_str(), 0644);
        if (c.auth_linked) {
            fs::create_directories(dir_ / "other");
            write_file(dir_ / "other" / "auth", login);
            give(dir_ / "other" / "auth", kOther);
            fs::create_symlink(dir_ / "other" / "auth", dir_ / "other" / "hop");
            fs::create_symlink(dir_ / "other" / "hop", home_ / "auth.json");
        } else {
            write_file(home_ / "auth.json", login);
        }
        for (const auto& entry : fs::recursive_directory_iterator(home_)) give(entry.path(), kUser);
        give(home_, kUser);

        apply("sk-1");
        for (const auto& entry : fs::recursive_directory_iterator(home_)) {
            if (entry.is_symlink()) continue;
            EXPECT_EQ(owner_of(entry.path()), std::make_pair(kUser, static_cast<gid_t>(kUser))) << entry.path();
        }
        const uid_t auth_owner = c.auth_linked ? kOther : kUser;
        EXPECT_EQ(owner_of(home_ / "auth.json").first, auth_owner);

        // A root run killed while holding the lock leaves a lock the user opens.
        const pid_t child = ::fork();
        if (child == 0) {
            auto lock = lock_codex_home(home_);
            ::_exit(lock.ok() ? 0 : 1);  // killed: the lock file stays
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(fs::exists(home_ / "lumora-state.json.lock"));
        EXPECT_EQ(owner_of(home_ / "lumora-state.json.lock").first, kUser);

        // The user clears what root applied (auth.json of another user only as root).
        if (!c.auth_linked) {
            const std::string cleared = lumora::testing::run_unprivileged([] {
                const auto result = clear_codex_config();
                return result.ok() ? std::string("ok") : result.error();
            });
            EXPECT_EQ(cleared, "ok");
        } else {
            clear();
        }
        EXPECT_EQ(file("config.toml"), config);
        EXPECT_EQ(file("auth.json"), login);
        EXPECT_EQ(owner_of(home_ / "config.toml").first, kUser);
        EXPECT_EQ(owner_of(home_ / "auth.json").first, auth_owner);
        EXPECT_FALSE(fs::exists(home_ / "lumora-state.json"));
    }
}

TEST_F(OwnersTest, AFileOfAnotherUserIsRefusedBeforeAnythingIsWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files as other users";
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    for (const char* name : {"config.toml", "auth.json"}) {
        SCOPED_TRACE(name);
        fs::remove_all(home_);
        fs::create_directories(home_);
        write_file(home_ / "config.toml", "model = \"o3\"\n");
        write_file(home_ / "auth.json", "{}");
        give(home_, kUser);
        give(home_ / "config.toml", kUser);
        give(home_ / "auth.json", kUser);
        // Writable by everyone, yet the user cannot give a new file root's owner.
        give(home_ / name, 0);
        ::chmod((home_ / name).c_str(), 0666);
        const std::string applied = lumora::testing::run_unprivileged([] {
            const auto result = apply_codex_config("sk-1", "https://relay.example", {});
            return result.ok() ? std::string("ok") : result.error();
        });
        EXPECT_EQ(applied, "写入 " + (home_ / name).string() + " 失败: Operation not permitted (owned by user 0, group 0)");
        EXPECT_EQ(file("config.toml"), "model = \"o3\"\n");
        for (const char* ours : {"lumora-state.json", "lumora.models.json", "skills"}) {
            EXPECT_FALSE(fs::exists(home_ / ours)) << ours;
        }
    }
}

// A clear changes a mode only where apply changed one: a config.toml of
// another user that apply never got to write needs no chmod, and the key
// in the state goes.
TEST_F(OwnersTest, ClearChangesNoModeItDidNotChange) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files as other users";
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    fs::create_directories(home_);
    const std::string config = "model = \"o3\"\n";
    write_file(home_ / "config.toml", config);
    ::chmod((home_ / "config.toml").c_str(), 0644);
    apply("sk-1");
    // As an apply of the user's left it when config.toml could not be written.
    write_file(home_ / "config.toml", config);
    ::chmod((home_ / "config.toml").c_str(), 0644);
    for (const auto& entry : fs::recursive_directory_iterator(home_)) give(entry.path(), kUser);
    give(home_, kUser);
    give(home_ / "config.toml", 0);
    const std::string cleared = lumora::testing::run_unprivileged([] {
        const auto result = clear_codex_config();
        return result.ok() ? std::string("ok") : result.error();
    });
    EXPECT_EQ(cleared, "ok");
    EXPECT_EQ(file("config.toml"), config);
    EXPECT_FALSE(fs::exists(home_ / "lumora-state.json"));
    EXPECT_FALSE(fs::exists(home_ / "auth.json"));
}
#endif

}  // namespace
}  // namespace lumora::codex_config
