/*
 * Exercises LinuxProcessHost against real files and processes. Each test gets a fresh temporary
 * directory with folders a and b. file() writes shell scripts there with chosen permissions, and
 * settings() fills HostSettings with a search path, a terminal choice and a display flag. The
 * tests cover program lookup on the search path, terminal choice and how launch reports failures,
 * including a child that ends at once.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "lib/restart/platform/linux/linux_process_host.hpp"

namespace lumora::restart {
namespace {

namespace fs = std::filesystem;

class LinuxProcessHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "lumora-restart-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so it is given the string's own buffer, and a
        // failure stops the test before dir_ is used.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::create_directories(dir_ / "a");
        fs::create_directories(dir_ / "b");
    }
    // Removes everything the test made, including scripts written into a and b.
    void TearDown() override { fs::remove_all(dir_); }

    // The ofstream is a temporary, so the file is written and closed before its permissions are
    // set. Every file starts with a shell line, so an executable one runs as a script.
    fs::path file(const fs::path& relative, fs::perms perms, const std::string& body = "") {
        const fs::path path = dir_ / relative;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        fs::permissions(path, perms);
        return path;
    }

    HostSettings settings(std::string search_path, std::string terminal = "", bool display = true) {
        HostSettings s;
        s.search_path = std::move(search_path);
        s.terminal = std::move(terminal);
        s.has_display = display;
        return s;
    }

    fs::path dir_;
};

constexpr auto kExecutable = fs::perms::owner_all;
// Read and write for the owner, with no execute bit, so lookup must skip it and launch must be
// refused.
constexpr auto kPlain = fs::perms::owner_read | fs::perms::owner_write;

TEST_F(LinuxProcessHostTest, FindsExecutableFilesOnAbsoluteSearchPathEntriesOnly) {
    file("a/codex", kPlain);
    const fs::path wanted = file("b/codex", kExecutable);
    fs::create_directories(dir_ / "a/tool");  // a folder is no program
    // The leading empty entry and "relative" are skipped as not absolute. a/codex lacks the
    // execute bit, so b/codex is found, and the folder a/tool does not count as a program.
    const std::string path = ":relative:" + (dir_ / "a").string() + ":" + (dir_ / "b").string();
    LinuxProcessHost host(settings(path));
    EXPECT_EQ(host.find_program("codex"), wanted);
    EXPECT_EQ(host.find_program("tool"), std::nullopt);
    EXPECT_EQ(host.find_program("missing"), std::nullopt);
}

TEST_F(LinuxProcessHostTest, TerminalComesFromTheUserThenTheSystemAlternative) {
    const fs::path fallback = file("a/x-terminal-emulator", kExecutable);
    const fs::path chosen = file("b/kitty", kExecutable);
    const std::string path = (dir_ / "a").string() + ":" + (dir_ / "b").string();

    // A bare name is searched on the path, and an absolute path is taken as given. An unknown
    // name, or a relative path with a slash, falls back to x-terminal-emulator on the path.
    EXPECT_EQ(LinuxProcessHost(settings(path, "kitty")).find_terminal(), chosen);
    EXPECT_EQ(LinuxProcessHost(settings(path, chosen.string())).find_terminal(), chosen);
    EXPECT_EQ(LinuxProcessHost(settings(path, "not-installed")).find_terminal(), fallback);
    EXPECT_EQ(LinuxProcessHost(settings(path, "b/kitty")).find_terminal(), fallback);
    EXPECT_EQ(LinuxProcessHost(settings(path)).find_terminal(), fallback);
    // Without a display no window can open.
    EXPECT_EQ(LinuxProcessHost(settings(path, "kitty", false)).find_terminal(), std::nullopt);
    // Only b is on the path and no terminal is set, so neither a choice nor the fallback exists.
    EXPECT_EQ(LinuxProcessHost(settings((dir_ / "b").string())).find_terminal(), std::nullopt);
}

TEST_F(LinuxProcessHostTest, LaunchReportsWhyAProgramCannotRun) {
    LinuxProcessHost host(settings(""));
    const Status missing = host.launch(dir_ / "absent", {});
    ASSERT_FALSE(missing.ok());
    // Errors read as the system message plus "(os error N)": N is 2 for a missing file and 13 for
    // a refused one.
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    // Without any execute bit not even root may run it.
    const Status denied = host.launch(file("a/plain", kPlain), {});
    ASSERT_FALSE(denied.ok());
    EXPECT_EQ(denied.error(), "Permission denied (os error 13)");
}

// A terminal that cannot open its window ends at once with a failure: that
// start opened nothing. Real processes, each as the terminal would be.
TEST_F(LinuxProcessHostTest, LaunchReportsAProgramThatEndsAtOnceWithAFailure) {
    LinuxProcessHost host(settings(""));
    const struct {
        const char* body;
        const char* error;  // empty: started
    } cases[] = {
        {"exit 3\n", "ended at once with exit status 3"},
        {"kill -TERM $$\n", "ended at once by signal 15 (Terminated)"},
        {"exit 0\n", ""},  // a terminal handing the window to its server
    };
    for (const auto& c : cases) {
        // The same script path is rewritten for each case with a new body.
        const Status launched = host.launch(file("a/terminal", kExecutable, c.body), {"-e", "codex"});
        if (*c.error == '\0') {
            EXPECT_TRUE(launched.ok()) << c.body << launched.error();
        } else {
            ASSERT_FALSE(launched.ok()) << c.body;
            EXPECT_EQ(launched.error(), c.error);
        }
    }

    // One that keeps running is started and left running, past the wait.
    const fs::path pid_file = dir_ / "pid";
    // The pid goes to a temporary name and is then renamed, so the reader never sees a
    // half-written file. exec makes that pid the sleeping process itself.
    const fs::path running =
        file("a/running", kExecutable, "echo $$ > '" + pid_file.string() + ".tmp'; mv '" + pid_file.string() +
                                           ".tmp' '" + pid_file.string() + "'\nexec sleep 30\n");
    ASSERT_TRUE(host.launch(running, {}).ok());
    int pid = 0;
    // Polls for up to 250 × 20 ms, about 5 seconds, until the pid file holds a number.
    for (int tries = 0; tries < 250 && pid == 0; ++tries) {
        std::ifstream(pid_file) >> pid;
        if (pid == 0) usleep(20 * 1000);
    }
    ASSERT_GT(pid, 0);
    // Signal 0 only checks that the process exists; SIGKILL then ends it so it does not outlive
    // the test.
    EXPECT_EQ(kill(pid, 0), 0) << "the program did not keep running";
    kill(pid, SIGKILL);
}

}  // namespace
}  // namespace lumora::restart
