// Windows paths: the "\\?\" prefix, links, separators and names beyond the
// ANSI code page.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "codex_config/codex_home.hpp"
#include "codex_config/config_operations.hpp"
#include "support/temp_dir.hpp"

namespace lumora::codex_config {
namespace {

namespace fs = std::filesystem;
using lumora::testing::read_file;
using lumora::testing::ScopedEnv;
using lumora::testing::TempDir;
using lumora::testing::write_file;

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// The line `model_catalog_json = "…"` as written: backslashes doubled.
std::string catalog_line(const fs::path& home) {
    std::string text = utf8(home / "lumora.models.json");
    std::string escaped;
    for (char c : text) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return "model_catalog_json = \"" + escaped + "\"";
}

const std::vector<CodexCatalogModelInput> kModels = {{"corvane-code", "Corvane", std::nullopt, "text", 1}};

struct HomeCase {
    const char* name;
    std::string (*codex_home)(const fs::path& home);  // CODEX_HOME for the folder
};

TEST(WindowsCodexHome, AppliesAndClearsWhateverFormTheHomeIsNamedIn) {
    const HomeCase cases[] = {
        {"verbatim prefix", [](const fs::path& home) { return "\\\\?\\" + utf8(home); }},
        {"forward slashes",
         [](const fs::path& home) {
             std::string text = utf8(home);
             for (char& c : text) c = c == '\\' ? '/' : c;
             return text;
         }},
        {"Chinese folder name", [](const fs::path& home) { return utf8(home); }},
    };
    for (const HomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path home = dir.path() / fs::path(u8"模型 home");
        write_file(home / "config.toml", "model = \"o3\"\r\n\r\n[tui]\r\nnotifications = true\r\n");
        ScopedEnv env("CODEX_HOME", c.codex_home(home));

        const auto applied = apply_codex_config("sk-1", "https://relay.example", kModels);
        ASSERT_TRUE(applied.ok()) << applied.error();
        EXPECT_TRUE(applied->applied);
        EXPECT_EQ(applied->codex_home.find('/'), std::string::npos) << applied->codex_home;
        const std::string config = read_file(home / "config.toml");
        EXPECT_NE(config.find(catalog_line(home)), std::string::npos) << config;
        EXPECT_TRUE(fs::is_regular_file(home / "skills" / "gpt-image2" / "scripts" / "image2-generate.mjs"));

        const auto cleared = clear_codex_config();
        ASSERT_TRUE(cleared.ok()) << cleared.error();
        EXPECT_EQ(read_file(home / "config.toml"), "model = \"o3\"\r\n\r\n[tui]\r\nnotifications = true\r\n");
        EXPECT_FALSE(fs::exists(home / "skills" / "gpt-image2"));
    }
}

TEST(WindowsCodexHome, MessagesUseOneSeparator) {
    TempDir dir;
    const fs::path home = dir.path() / "home";
    // A folder where the catalog goes makes its write fail (a folder of the
    // user's where the skill goes is left alone, so it no longer would).
    fs::create_directories(home / "lumora.models.json");
    std::string forward = utf8(home);
    for (char& c : forward) c = c == '\\' ? '/' : c;
    ScopedEnv env("CODEX_HOME", forward);

    const auto applied = apply_codex_config("sk-1", "https://relay.example", kModels);
    ASSERT_FALSE(applied.ok());
    const std::string expected = "写入 " + utf8(home / "lumora.models.json") + " 失败";
    EXPECT_EQ(applied.error().substr(0, expected.size()), expected) << applied.error();
}

TEST(WindowsCodexHome, WritesThroughASymbolicLink) {
    TempDir dir;
    const fs::path home = dir.path() / "home";
    const fs::path target = dir.path() / "dotfiles" / "config.toml";
    write_file(target, "model = \"o3\"\n");
    fs::create_directories(home);
    // Windows wants developer mode or a privilege for links; Wine 8 reports
    // success and makes nothing.
    const bool linked = CreateSymbolicLinkW((home / "config.toml").c_str(), target.c_str(),
                                            SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
                        GetFileAttributesW((home / "config.toml").c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!linked) GTEST_SKIP() << "this system makes no symbolic links for this user";
    ScopedEnv env("CODEX_HOME", utf8(home));

    ASSERT_TRUE(apply_codex_config("sk-1", "https://relay.example", kModels).ok());
    const DWORD attributes = GetFileAttributesW((home / "config.toml").c_str());
    EXPECT_NE(attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u) << "the link was replaced by a file";
    EXPECT_NE(read_file(target).find("model_provider = \"lumora\""), std::string::npos) << read_file(target);
}

// Windows names are UTF-16 units, paired or not; Codex opens the home as
// the system holds it, so the engine does too, rather than ignoring the
// value and changing the profile's home instead. NTFS holds such a name;
// Wine's file system cannot, and there apply must fail without a word to
// any other home.
TEST(WindowsCodexHome, AnUnpairedSurrogateIsPartOfTheHomeAsGiven) {
    TempDir dir;
    const std::wstring name{L'c', L'a', L'f', static_cast<wchar_t>(0xD83D), L'x'};  // a high surrogate alone
    const fs::path home = dir.path() / fs::path(name);
    const auto profile_state = [] {
        PWSTR folder = nullptr;
        SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &folder);
        const fs::path state = fs::path(folder) / L".codex" / L"lumora-state.json";
        CoTaskMemFree(folder);
        return read_file(state);
    };
    const std::string profile_before = profile_state();

    // Set through the wide interface, with white space around it to trim.
    ScopedEnv restore("CODEX_HOME", std::nullopt);
    ASSERT_TRUE(SetEnvironmentVariableW(L"CODEX_HOME", (L" " + home.native() + L"\t").c_str()));
    const auto resolved = resolve_codex_home();
    ASSERT_TRUE(resolved.ok()) << resolved.error();
    EXPECT_TRUE(resolved->native() == home.native());

    const bool names_hold = CreateDirectoryW(home.c_str(), nullptr);
    const std::string original = "model = \"o3\"\r\n";
    if (names_hold) {
        const HANDLE file = CreateFileW((home / L"config.toml").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, original.data(), static_cast<DWORD>(original.size()), &written, nullptr);
        CloseHandle(file);
    }

    const auto applied = apply_codex_config("sk-1", "https://relay.example", kModels);
    EXPECT_EQ(profile_state(), profile_before) << "the profile's home was changed";
    if (!names_hold) {
        ASSERT_FALSE(applied.ok());
        EXPECT_NE(applied.error().find("caf\xEF\xBF\xBDx"), std::string::npos) << applied.error();
        return;
    }
    ASSERT_TRUE(applied.ok()) << applied.error();
    EXPECT_TRUE(applied->applied);
    EXPECT_NE(read_file(home / L"config.toml").find("model_provider = \"lumora\""), std::string::npos);
    const auto cleared = clear_codex_config();
    ASSERT_TRUE(cleared.ok()) << cleared.error();
    EXPECT_EQ(read_file(home / L"config.toml"), original);
    EXPECT_EQ(GetFileAttributesW((home / L"lumora-state.json").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace lumora::codex_config
