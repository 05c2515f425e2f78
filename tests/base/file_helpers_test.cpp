/*
 * Tests the file helpers against a real temporary directory: reading text that may be absent,
 * creating directory chains, replacing files, and removing files or trees. Permission failures are
 * checked by handing the tree to another user and running the call through run_unprivileged, so
 * that cleared mode bits take effect. Write failures are forced through WriteFaults hooks,
 * installed for a scope by ScopedFaults, or by killing a forked child mid-write. In each case the
 * previous file must survive byte for byte.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/file_helpers.hpp"
#include "base/write_faults.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace lumora::base {
namespace {

namespace fs = std::filesystem;
using lumora::testing::give_to_child_user;
using lumora::testing::read_file;
using lumora::testing::run_unprivileged;
using lumora::testing::TempDir;
using lumora::testing::write_file;

// Keeps only the nine permission bits, so results compare against octal such as 0640. info starts
// zeroed and stat's result is not checked.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// Counts the entries directly inside dir; the tests use it to show that no temporary file was left
// beside the target.
std::size_t entries_in(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Installs the given faults for its lifetime and clears them in the destructor, so they are
// removed even when the scope is left early and cannot reach later tests.
class ScopedFaults {
public:
    explicit ScopedFaults(const WriteFaults& faults) { set_write_faults(&faults); }
    ~ScopedFaults() { set_write_faults(nullptr); }
};

TEST(ReadTextIfExists, ReturnsTextAbsenceOrTheReadMessage) {
    TempDir dir;
    write_file(dir / "empty", "");
    // CRLF and the UTF-8 BOM bytes in mid-text must come back unchanged. Reading neither
    // normalises line ends nor strips that sequence.
    write_file(dir / "crlf", "a = 1\r\n\xEF\xBB\xBFtail");
    // A lone 0xE9 byte is not valid UTF-8, so this read must fail with a message, not return text.
    write_file(dir / "latin1", "caf\xE9");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "nowhere", dir / "dangling");

    // The result wraps an optional: -> reaches the optional, and ** reaches the text. A dangling
    // link counts as absent, just like a missing file.
    EXPECT_FALSE(read_text_if_exists(dir / "missing")->has_value());
    EXPECT_FALSE(read_text_if_exists(dir / "dangling")->has_value());
    EXPECT_EQ(**read_text_if_exists(dir / "empty"), "");
    EXPECT_EQ(**read_text_if_exists(dir / "crlf"), "a = 1\r\n\xEF\xBB\xBFtail");
    EXPECT_EQ(read_text_if_exists(dir / "latin1").error(),
              "读取 " + (dir / "latin1").string() + " 失败: stream did not contain valid UTF-8");
    EXPECT_EQ(read_text_if_exists(dir / "folder").error(), "读取 " + (dir / "folder").string() + " 失败: Is a directory");
}

TEST(ReadTextIfExists, ReportsAFileItMayNotRead) {
    TempDir dir;
    write_file(dir / "secret", "x");
    // The tree is handed over before the file's permissions are cleared, and the read runs
    // unprivileged, so the cleared bits apply to it.
    give_to_child_user(dir.path());
    fs::permissions(dir / "secret", fs::perms::none);
    const std::string message = run_unprivileged([&] { return read_text_if_exists(dir / "secret").error(); });
    EXPECT_EQ(message, "读取 " + (dir / "secret").string() + " 失败: Permission denied");
}

TEST(EnsureDir, CreatesTheChainOrSaysWhy) {
    TempDir dir;
    ASSERT_TRUE(ensure_dir(dir / "a/b/c").ok());
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    // Calling it again on a chain that already exists is still success.
    EXPECT_TRUE(ensure_dir(dir / "a/b/c").ok());

    write_file(dir / "file", "x");
    const auto blocked = ensure_dir(dir / "file");
    EXPECT_EQ(blocked.error(), "创建 " + (dir / "file").string() + " 失败: Not a directory");
    const auto below_file = ensure_dir(dir / "file/sub");
    // Only the prefix is compared, because the reason for a path below a regular file comes from
    // the system.
    EXPECT_EQ(below_file.error().rfind("创建 " + (dir / "file/sub").string() + " 失败: ", 0), 0u);
}

TEST(WriteTextFile, CreatesMissingFoldersAndWritesBytesUnchanged) {
    TempDir dir;
    const std::string text = "line\r\nzh 中文\n";
    ASSERT_TRUE(write_text_file(dir / "x/y/config.toml", text).ok());
    EXPECT_EQ(read_file(dir / "x/y/config.toml"), text);
    ASSERT_TRUE(write_text_file(dir / "x/y/config.toml", "").ok());
    EXPECT_EQ(read_file(dir / "x/y/config.toml"), "");
    EXPECT_EQ(entries_in(dir / "x/y"), 1u);  // no temporary file left behind
}

TEST(WriteTextFile, ReportsAParentThatCannotBeCreatedAndATargetThatIsAFolder) {
    TempDir dir;
    write_file(dir / "file", "x");
    // The message names the parent folder that could not be created, not the file itself.
    EXPECT_EQ(write_text_file(dir / "file/sub/config.toml", "a").error().rfind(
                  "创建目录 " + (dir / "file/sub").string() + " 失败: ", 0),
              0u);
    fs::create_directory(dir / "folder");
    EXPECT_EQ(write_text_file(dir / "folder", "a").error(), "写入 " + (dir / "folder").string() + " 失败: Is a directory");
}

TEST(WriteTextFile, AReadOnlyFolderLeavesThePreviousFileIntact) {
    TempDir dir;
    write_file(dir / "home/auth.json", "old");
    give_to_child_user(dir.path());
    // With read and execute but no write on home, nothing new can be created there, so the old
    // content must stay.
    fs::permissions(dir / "home", fs::perms::owner_read | fs::perms::owner_exec);
    const std::string message = run_unprivileged([&] { return write_text_file(dir / "home/auth.json", "new").error(); });
    EXPECT_EQ(message, "写入 " + (dir / "home/auth.json").string() + " 失败: Permission denied");
    EXPECT_EQ(read_file(dir / "home/auth.json"), "old");
}

TEST(WriteTextFile, KeepsPermissionsAndMakesSecretsOwnerOnly) {
    TempDir dir;
    ::umask(022);
    write_file(dir / "config.toml", "old");
    fs::permissions(dir / "config.toml", static_cast<fs::perms>(0640));
    ASSERT_TRUE(write_text_file(dir / "config.toml", "new").ok());
    // An existing file keeps its own mode across a rewrite.
    EXPECT_EQ(mode_of(dir / "config.toml"), 0640u);

    ASSERT_TRUE(write_text_file(dir / "plain.json", "x").ok());
    EXPECT_EQ(mode_of(dir / "plain.json"), 0644u);

    ASSERT_TRUE(write_text_file(dir / "auth.json", "{}", FileAccess::owner_only).ok());
    EXPECT_EQ(mode_of(dir / "auth.json"), 0600u);

    write_file(dir / "old-auth.json", "{}");
    fs::permissions(dir / "old-auth.json", static_cast<fs::perms>(0644));
    // owner_only also tightens an existing 0644 file to 0600, not just new ones.
    ASSERT_TRUE(write_text_file(dir / "old-auth.json", "{\"k\":1}", FileAccess::owner_only).ok());
    EXPECT_EQ(mode_of(dir / "old-auth.json"), 0600u);
}

TEST(WriteTextFile, WritesThroughSymbolicLinks) {
    TempDir dir;
    write_file(dir / "dotfiles/config.toml", "old");
    fs::create_directory(dir / "home");
    // The first link is relative and resolves from home. Writing through the chain must reach the
    // final target and leave both links as links.
    fs::create_symlink("../dotfiles/config.toml", dir / "home/config.toml");
    fs::create_symlink(dir / "home/config.toml", dir / "home/alias.toml");  // a chain of two

    ASSERT_TRUE(write_text_file(dir / "home/alias.toml", "new").ok());
    EXPECT_TRUE(fs::is_symlink(dir / "home/config.toml"));
    EXPECT_TRUE(fs::is_symlink(dir / "home/alias.toml"));
    EXPECT_EQ(read_file(dir / "dotfiles/config.toml"), "new");
}

TEST(WriteTextFile, InjectedFailuresLeaveThePreviousFileByteForByte) {
    TempDir dir;
    const std::string original = "model_provider = \"openai\"\n# mine\n";
    write_file(dir / "config.toml", original);

    WriteFaults disk_full;
    // A message returned by before_write fails the write before any data reaches the target.
    disk_full.before_write = [](const fs::path&) { return std::optional<std::string>("No space left on device"); };
    {
        ScopedFaults faults(disk_full);
        EXPECT_EQ(write_text_file(dir / "config.toml", "new").error(),
                  "写入 " + (dir / "config.toml").string() + " 失败: No space left on device");
    }
    EXPECT_EQ(read_file(dir / "config.toml"), original);

    WriteFaults rename_fails;
    rename_fails.before_rename = [] { return std::optional<std::string>("Input/output error"); };
    {
        ScopedFaults faults(rename_fails);
        EXPECT_FALSE(write_text_file(dir / "config.toml", "new").ok());
    }
    EXPECT_EQ(read_file(dir / "config.toml"), original);
    // Only the original file remains, so a failed rename also removes its temporary file.
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(WriteTextFile, AProcessKilledHalfWayLeavesThePreviousFile) {
    TempDir dir;
    const std::string original = "{\"OPENAI_API_KEY\": \"sk-old\"}\n";
    write_file(dir / "auth.json", original);
    // The fork confines SIGKILL to the child; the parent then checks that the target is unchanged.
    const pid_t child = ::fork();
    if (child == 0) {
        WriteFaults die_midway;
        // The hook receives the temporary path, writes half the new text there and kills the
        // process before returning, so the rename is never reached.
        die_midway.before_write = [](const fs::path& temp) -> std::optional<std::string> {
            write_file(temp, "{\"OPENAI_API_K");  // half of the new text, then the process dies
            ::raise(SIGKILL);
            return std::nullopt;
        };
        set_write_faults(&die_midway);
        (void)write_text_file(dir / "auth.json", "{\"OPENAI_API_KEY\": \"sk-new\"}\n");
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Confirms the child really died from the signal rather than reaching _exit.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(read_file(dir / "auth.json"), original);
}

TEST(RemoveHelpers, AbsentIsSuccessAndFailuresNameThePath) {
    TempDir dir;
    // Removing a path that does not exist counts as success for both helpers.
    EXPECT_TRUE(remove_file_if_exists(dir / "missing").ok());
    EXPECT_TRUE(remove_dir_all_if_exists(dir / "missing").ok());

    write_file(dir / "skills/gpt-image2/SKILL.md", "x");
    write_file(dir / "lumora.models.json", "{}");
    ASSERT_TRUE(remove_file_if_exists(dir / "lumora.models.json").ok());
    ASSERT_TRUE(remove_dir_all_if_exists(dir / "skills/gpt-image2").ok());
    EXPECT_FALSE(fs::exists(dir / "lumora.models.json"));
    EXPECT_FALSE(fs::exists(dir / "skills/gpt-image2"));
    // Removing a subtree leaves its parent folder in place.
    EXPECT_TRUE(fs::exists(dir / "skills"));

    write_file(dir / "locked/lumora.models.json", "{}");
    write_file(dir / "locked/gpt-image2/SKILL.md", "x");
    give_to_child_user(dir.path());
    // locked loses its write bit, so neither the file nor the folder inside it can be removed by
    // the unprivileged run.
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const std::string messages = run_unprivileged([&] {
        return remove_file_if_exists(dir / "locked/lumora.models.json").error() + "|" +
               remove_dir_all_if_exists(dir / "locked/gpt-image2").error();
    });
    // Both messages are joined by | so that a single unprivileged run can report both failures.
    EXPECT_EQ(messages, "删除 " + (dir / "locked/lumora.models.json").string() + " 失败: Permission denied|删除 " +
                            (dir / "locked/gpt-image2").string() + " 失败: Permission denied");
}

}  // namespace
}  // namespace lumora::base
