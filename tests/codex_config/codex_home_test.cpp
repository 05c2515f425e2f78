/*
 * Tests resolve_codex_home. The CODEX_HOME value is trimmed of blanks, the ideographic space
 * included, and is otherwise used as given: it is not created, not expanded and not made absolute.
 * A blank value, or one naming an existing file, is refused. Without the variable, the home falls
 * back to .codex under HOME on non-Windows systems. ScopedEnv sets or unsets a variable for the
 * length of its scope.
 */
#include <gtest/gtest.h>

#include "codex_config/codex_home.hpp"
#include "codex_config/config_operations.hpp"
#include "support/temp_dir.hpp"

namespace lumora::codex_config {
namespace {

namespace fs = std::filesystem;
using lumora::testing::ScopedEnv;
using lumora::testing::TempDir;
using lumora::testing::write_file;

TEST(ResolveCodexHome, TrimsTheVariableAndKeepsThePathAsGiven) {
    TempDir dir;
    std::filesystem::create_directories(dir / "home");
    struct Case {
        std::string value;
        std::filesystem::path expected;
    };
    // A missing folder passes because only an existing non-directory is refused, and resolving
    // never creates the folder.
    const Case cases[] = {
        {" " + (dir / "home").string() + " ", dir / "home"},
        {"\t" + (dir / "missing").string() + "\n", dir / "missing"},  // not created, still accepted
        {"relative/codex", "relative/codex"},                         // stays relative
        {"~/codex", "~/codex"},                                       // no expansion
    };
    for (const Case& c : cases) {
        ScopedEnv env("CODEX_HOME", c.value);
        const auto home = resolve_codex_home();
        ASSERT_TRUE(home.ok()) << c.value << ": " << home.error();
        EXPECT_EQ(*home, c.expected) << c.value;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(ResolveCodexHome, RefusesBlankValuesAndFiles) {
    TempDir dir;
    write_file(dir / "file", "x");
    {
        ScopedEnv env("CODEX_HOME", "   ");
        EXPECT_EQ(resolve_codex_home().error(), "CODEX_HOME 为空");
    }
    {
        ScopedEnv env("CODEX_HOME", "\xE3\x80\x80");  // ideographic space only
        EXPECT_EQ(resolve_codex_home().error(), "CODEX_HOME 为空");
    }
    {
        // Appended, not " " + text: GCC 12 at -O3 misreads that as an
        // overlapping copy (-Wrestrict, GCC bug 105651).
        ScopedEnv env("CODEX_HOME", std::string(" ").append((dir / "file").string()));
        // The error names the trimmed path.
        EXPECT_EQ(resolve_codex_home().error(), "CODEX_HOME 不是目录: " + (dir / "file").string());
    }
}

// Windows takes the profile folder from the system, never from HOME.
#ifndef _WIN32
TEST(ResolveCodexHome, FallsBackToDotCodexInTheHomeFolder) {
    TempDir dir;
    // std::nullopt unsets the variable, so the HOME fallback is taken.
    ScopedEnv codex_home("CODEX_HOME", std::nullopt);
    ScopedEnv home("HOME", dir.path().string());
    const auto resolved = resolve_codex_home();
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(*resolved, dir.path() / ".codex");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / ".codex"));
}

// Codex takes the value's bytes as the path; so does the engine, and
// ~/.codex is left alone.
TEST(ResolveCodexHome, AValueThatIsNotUtf8IsThePathAsGiven) {
    TempDir dir;
    // The trailing space is trimmed away, and the byte that is not valid UTF-8 must survive into
    // the native path.
    const std::string bytes = (dir.path() / "caf\xE9 ").string();
    ScopedEnv codex_home("CODEX_HOME", " " + bytes);
    ScopedEnv home("HOME", dir.path().string());
    const auto resolved = resolve_codex_home();
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(resolved->native(), (dir.path() / "caf\xE9").native());
    // Apply and clear, with no models, both act on that folder, and nothing appears under HOME.
    const auto applied = apply_codex_config("sk-1", "https://relay.example", {});
    ASSERT_TRUE(applied.ok()) << applied.error();
    EXPECT_TRUE(fs::exists(dir.path() / "caf\xE9" / "config.toml"));
    EXPECT_FALSE(fs::exists(dir.path() / ".codex"));
    ASSERT_TRUE(clear_codex_config().ok());
    EXPECT_FALSE(fs::exists(dir.path() / "caf\xE9" / "config.toml"));
}
#endif

}  // namespace
}  // namespace lumora::codex_config
