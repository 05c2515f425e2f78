#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// One argument quoted so that CommandLineToArgvW and the C runtime give it
// back unchanged.
std::string quote_windows_argument(std::string_view argument);

// The command line of a Windows process: the program, then each argument.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& args);

}  // namespace lumora
