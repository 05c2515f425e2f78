/*
 * Tests the Linux autostart helpers: the entry path chosen from a config folder and a home folder,
 * the entry text written for a program path, and the check mark read back from the file on disk.
 * Entries are written into a per-process temporary folder and removed with it. The Exec line is
 * checked by parsing it as a desktop would, so any program path, however odd, must come back as
 * exactly the program followed by --background. Entries switched off by Hidden or by the GNOME
 * enabled key must read as unchecked.
 */
#include "lib/autostart/platform/linux/xdg_autostart.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

namespace lumora::autostart {
namespace {

namespace fs = std::filesystem;

// The folder name carries the process id, so test processes running side by side do not share it;
// it is created on construction and removed with everything in it on destruction.
struct TempFolder {
    fs::path path = fs::temp_directory_path() / ("lumora-autostart-" + std::to_string(::getpid()));
    TempFolder() { fs::create_directories(path); }
    ~TempFolder() { fs::remove_all(path); }
};

// Reads the whole file as text; here it only shows the entry in failure messages.
std::string read(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What a desktop does with Exec: the key file's unescaping, field codes
// ("%%" is a '%'), then the shell's word splitting (GLib's own launch path).
std::vector<std::string> launched_argv(const fs::path& entry) {
    GKeyFile* file = g_key_file_new();
    EXPECT_TRUE(g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr));
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    std::string command;
    // Only the "%%" field code is undone: each pair is copied as one '%' by skipping its second
    // character, so "/opt/50%%/lumora" becomes "/opt/50%/lumora", and any other '%' sequence is
    // passed through as it stands.
    for (const char* c = exec; c != nullptr && *c != '\0'; ++c) {
        command += *c;
        if (c[0] == '%' && c[1] == '%') ++c;
    }
    g_free(exec);
    g_key_file_free(file);
    gchar** argv = nullptr;
    // The shell's quoting and backslash rules are applied here; on a parse failure the command is
    // printed with the failed expectation.
    EXPECT_TRUE(g_shell_parse_argv(command.c_str(), nullptr, &argv, nullptr)) << command;
    std::vector<std::string> out;
    // A failed parse leaves argv null, so the loop adds nothing and the result is empty.
    for (gchar** a = argv; a != nullptr && *a != nullptr; ++a) out.emplace_back(*a);
    g_strfreev(argv);
    return out;
}

TEST(XdgAutostart, EntryPathFollowsXdgConfigHome) {
    EXPECT_EQ(xdg_autostart_entry_path("com.lumora.desktop", "/x/conf", "/home/u"),
              fs::path("/x/conf/autostart/com.lumora.desktop.desktop"));
    // unset or relative: the default under the home folder
    for (const char* config : {"", "rel/conf"}) {
        EXPECT_EQ(xdg_autostart_entry_path("com.lumora.desktop", config, "/home/u"),
                  fs::path("/home/u/.config/autostart/com.lumora.desktop.desktop"));
    }
}

TEST(XdgAutostart, ExecRunsTheProgramWithBackgroundWhateverItsPath) {
    TempFolder temp;
    // The paths cover a space, a percent sign, shell quotes and metacharacters, and non-ASCII
    // text. The same entry file is written on each turn, so enabling has to replace an existing
    // entry.
    for (const std::string program : {"/usr/bin/lumora", "/opt/My Apps/lumora", "/opt/50%/lumora",
                                      "/tmp/a$b\"c\\d`e'f/lumora", "/home/u/应用/Lumora.AppImage"}) {
        const fs::path entry = temp.path / "autostart" / "com.lumora.desktop.desktop";
        // Only temp.path itself exists, so enabling has to create the autostart folder under it.
        ASSERT_TRUE(enable_xdg_autostart(entry, "com.lumora.desktop", program));
        EXPECT_EQ(launched_argv(entry), (std::vector<std::string>{program, "--background"})) << read(entry);
    }
}

TEST(XdgAutostart, PlainPathIsWrittenAsIs) {
    auto text = xdg_autostart_entry_text("com.lumora.desktop", "/usr/bin/lumora");
    ASSERT_TRUE(text);
    // A path with nothing to quote is written bare, and the group header must open the text.
    EXPECT_NE(text->find("\nExec=/usr/bin/lumora --background\n"), std::string::npos) << *text;
    EXPECT_TRUE(text->starts_with("[Desktop Entry]\nType=Application\n"));
}

TEST(XdgAutostart, ControlCharacterInPathIsRefused) {
    // A newline in the path would start a new key line in the file, so the whole text is refused.
    EXPECT_FALSE(xdg_autostart_entry_text("com.lumora.desktop", "/tmp/a\nExec=evil/lumora"));
}

// The running program's file, when it cannot be found, is empty: no entry
// that runs nothing at login.
TEST(XdgAutostart, EmptyProgramIsRefused) {
    EXPECT_FALSE(xdg_autostart_entry_text("com.lumora.desktop", ""));
}

TEST(XdgAutostart, CheckMarkReadsTheFileOnDisk) {
    TempFolder temp;
    const fs::path entry = temp.path / "autostart" / "com.lumora.desktop.desktop";
    EXPECT_FALSE(xdg_autostart_enabled(entry));
    ASSERT_TRUE(enable_xdg_autostart(entry, "com.lumora.desktop", "/usr/bin/lumora"));
    EXPECT_TRUE(xdg_autostart_enabled(entry));
    ASSERT_TRUE(disable_xdg_autostart(entry));
    // Disabling deletes the file instead of marking it hidden.
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(xdg_autostart_enabled(entry));
    // removing what is not there is no failure
    EXPECT_TRUE(disable_xdg_autostart(entry));
}

TEST(XdgAutostart, EntrySwitchedOffByADesktopToolIsUnchecked) {
    TempFolder temp;
    const fs::path entry = temp.path / "e.desktop";
    const std::vector<std::pair<std::string, bool>> cases = {
        {"[Desktop Entry]\nExec=lumora --background\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=lumora --background\nX-GNOME-Autostart-enabled = false\n", false},
        {"[Desktop Entry]\nExec=lumora --background\nHidden=false\n", true},
        // keys of another group say nothing about the entry
        {"[Desktop Entry]\nExec=lumora\n[Desktop Action x]\nHidden=true\n", true},
    };
    // Each case overwrites the same file before it is read. The spaces around '=' in the GNOME
    // case show that the reader has to accept them.
    for (const auto& [text, enabled] : cases) {
        std::ofstream(entry) << text;
        EXPECT_EQ(xdg_autostart_enabled(entry), enabled) << text;
    }
}

}  // namespace
}  // namespace lumora::autostart
