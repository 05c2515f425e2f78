#pragma once

#include <string>
#include <vector>

namespace lumora::cli {

// The words after the program name as UTF-8. Windows hands `main` its
// arguments in the ANSI code page, which cannot hold every file name, so
// there they are taken from the UTF-16 command line instead.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace lumora::cli
