/*
 * Returns the program's arguments without the program name, exactly as main received them.
 */
#include "cli/program_arguments.hpp"

namespace lumora::cli {

std::vector<std::string> program_arguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

}  // namespace lumora::cli
