/*
 * Checks replace_file_atomically on POSIX. It swaps a file's contents while keeping its mode and
 * leaves no temporary file. It writes through a symbolic link, fails on a missing target, and
 * fails with a clear message when the folder is read-only.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lib/update/installer.hpp"
#include "update/support/test_support.hpp"

namespace lumora::update {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Counts the folder's entries; a count of one means only the replaced file is left.
std::size_t entries_in(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(ReplaceFile, ReplacesContentKeepsPermissionsAndLeavesNothingBehind) {
    TempDir dir;
    const fs::path target = dir.path() / "lumora";
    write_file(target, "old");
    fs::permissions(target, fs::perms(0750));
    ASSERT_TRUE(replace_file_atomically(target, "new version").ok());
    EXPECT_EQ(read_file(target), "new version");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0750));
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(ReplaceFile, FollowsASymbolicLinkToItsFile) {
    TempDir dir;
    fs::create_directory(dir.path() / "real");
    const fs::path file = dir.path() / "real" / "Lumora.AppImage";
    const fs::path link = dir.path() / "lumora";
    write_file(file, "old");
    fs::create_symlink(file, link);
    ASSERT_TRUE(replace_file_atomically(link, "new").ok());
    // The link itself stays a link; only the file it points to gets the new bytes.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(file), "new");
}

TEST(ReplaceFile, MissingTargetFails) {
    TempDir dir;
    const auto result = replace_file_atomically(dir.path() / "gone", "new");
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("找不到要更新的程序"), std::string::npos) << result.error();
}

// Root writes anywhere, so the refusal is checked as an unprivileged user in
// a child process when the tests run as root.
TEST(ReplaceFile, ReadOnlyFolderFailsClearlyAndKeepsTheProgram) {
    TempDir dir;
    const fs::path folder = dir.path() / "opt";
    fs::create_directory(folder);
    const fs::path target = folder / "lumora";
    write_file(target, "old");
    fs::permissions(target, fs::perms(0755));
    // The folder is read-only while the file inside it is writable, so only the folder blocks the
    // update; the parent is opened so the unprivileged child can reach it.
    fs::permissions(folder, fs::perms(0555));
    fs::permissions(dir.path(), fs::perms(0755));

    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_fds[0]);
        // As root, drops to 65534, setting the group first because it could not be changed after
        // setuid, so the folder's permissions apply; exit 3 marks a failed drop.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        const auto result = replace_file_atomically(target, "new");
        const std::string text = result.ok() ? "" : result.error();
        // The error travels back through the pipe because checks made in the forked child would
        // not reach the parent's results.
        if (::write(pipe_fds[1], text.data(), text.size()) < 0) ::_exit(4);
        ::_exit(result.ok() ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    std::string error;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) error.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit 1 means the replacement itself returned an error, unlike 3 or 4, which mark a failed
    // setup in the child.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(error.rfind("程序所在目录不可写，无法安装更新: " + folder.string(), 0), 0u) << error;
    EXPECT_EQ(read_file(target), "old");
    // One entry shows that no temporary file was left despite the failure.
    EXPECT_EQ(entries_in(folder), 1u);
}

}  // namespace
}  // namespace lumora::update
