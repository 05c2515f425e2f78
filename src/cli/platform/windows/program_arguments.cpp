/*
 * Rebuilds the arguments from the process's UTF-16 command line, skipping the program name and
 * converting each word to UTF-8; if the line cannot be split, argv without its first word is used
 * instead.
 */
#include "cli/program_arguments.hpp"

#include <windows.h>
#include <shellapi.h>

#include "text/utf16.hpp"

namespace lumora::cli {

std::vector<std::string> program_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) return {argv + 1, argv + argc};
    std::vector<std::string> result;
    for (int i = 1; i < count; ++i) result.push_back(text::from_utf16(words[i]));
    LocalFree(words);
    return result;
}

}  // namespace lumora::cli
