#include "lib/windows_command_line/windows_command_line.hpp"

namespace lumora {

std::string quote_windows_argument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return std::string(argument);
    }
    // Backslashes are literal unless they precede a quote, so only runs that
    // end at a quote (or at the closing quote) are doubled.
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        quoted.push_back(c);
        backslashes = 0;
    }
    quoted.append(backslashes * 2, '\\');
    quoted.push_back('"');
    return quoted;
}

std::string windows_command_line(std::string_view program, const std::vector<std::string>& args) {
    std::string line = quote_windows_argument(program);
    for (const std::string& arg : args) {
        line.push_back(' ');
        line += quote_windows_argument(arg);
    }
    return line;
}

}  // namespace lumora
