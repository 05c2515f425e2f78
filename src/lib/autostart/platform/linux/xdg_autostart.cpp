/*
 * Builds, reads, writes and removes an XDG autostart desktop entry. The path function picks the
 * file, the text function fills it with the program path quoted by exec_argument, enable writes
 * that text and disable deletes the file. xdg_autostart_enabled reads back only the [Desktop
 * Entry] group, looking for keys that switch the entry off.
 */
#include "lib/autostart/platform/linux/xdg_autostart.hpp"

#include <fstream>

#include "base/file_helpers.hpp"

namespace lumora::autostart {
namespace {

// Characters that make an Exec argument need quotes, and those that must
// be escaped inside them (desktop entry specification, "The Exec key").
constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view escaped_in_quotes = "\"`$\\";

// Quoting comes first, escaping for a string value second. For /a$b, '$' is reserved, so the
// argument becomes "/a\$b", and the second pass doubles that backslash: "/a\\$b". An empty
// argument becomes "".
std::string exec_argument(std::string_view arg) {
    std::string quoted;
    for (char c : arg) {
        if (escaped_in_quotes.find(c) != std::string_view::npos) quoted += '\\';
        quoted += c;
    }
    const bool plain = arg.find_first_of(reserved) == std::string_view::npos && !arg.empty();
    std::string text = plain ? std::string(arg) : "\"" + quoted + "\"";
    // Then the rules of a string value: a backslash is written twice, and
    // '%' starts a field code unless doubled.
    std::string value;
    for (char c : text) {
        if (c == '\\') value += '\\';
        // A plain argument can still hold '%', which is doubled: /a%b becomes /a%%b.
        if (c == '%') value += '%';
        value += c;
    }
    return value;
}

// Strips only spaces, tabs and carriage returns, so lines from CRLF files still compare equal.
std::string trim(std::string text) {
    const auto first = text.find_first_not_of(" \t\r");
    const auto last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

}  // namespace

std::filesystem::path xdg_autostart_entry_path(std::string_view desktop_id, std::string_view xdg_config_home,
                                               std::string_view home) {
    std::filesystem::path config(xdg_config_home);
    // An empty or relative XDG_CONFIG_HOME is ignored: with an empty one and home /h, the result
    // is /h/.config/autostart/<id>.desktop.
    if (!config.is_absolute()) config = std::filesystem::path(home) / ".config";
    return config / "autostart" / (std::string(desktop_id) + ".desktop");
}

Result<std::string> xdg_autostart_entry_text(std::string_view desktop_id, const std::filesystem::path& program) {
    const std::string path = program.string();
    // An entry without a program would run nothing at login, silently.
    if (path.empty()) return fail("the program's own file is unknown; no autostart entry can run it");
    // Iterating as unsigned char keeps bytes at 0x80 and above out of this test, so non-ASCII
    // paths pass.
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7f) return fail("the program path holds a control character; no autostart entry can run it");
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Lumora\n"
           "Exec=" + exec_argument(path) + " " + std::string(background_flag) + "\n"
           "Icon=" + std::string(desktop_id) + "\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool xdg_autostart_enabled(const std::filesystem::path& entry) {
    std::ifstream in(entry);
    // A missing or unreadable file counts as off.
    if (!in) return false;
    bool in_main_group = false;
    for (std::string line; std::getline(in, line);) {
        line = trim(line);
        if (line.starts_with('[')) {
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_main_group) continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = trim(line.substr(0, equals));
        const std::string value = trim(line.substr(equals + 1));
        // Values are compared exactly, and the first switch-off found decides.
        if (key == "Hidden" && value == "true") return false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
    }
    return true;
}

Status enable_xdg_autostart(const std::filesystem::path& entry, std::string_view desktop_id,
                            const std::filesystem::path& program) {
    auto text = xdg_autostart_entry_text(desktop_id, program);
    // Nothing is written when the text cannot be built.
    if (!text) return std::move(text).take_error();
    return base::write_text_file(entry, *text);
}

Status disable_xdg_autostart(const std::filesystem::path& entry) { return base::remove_file_if_exists(entry); }

}  // namespace lumora::autostart
