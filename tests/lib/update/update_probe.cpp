// A program that updates itself as the desktop program does: it checks,
// downloads and installs the update over its own file while it runs, then
// restarts into the installed version (execv of the program path, which
// keeps the process).
// usage: update_probe API_BASE PUBKEY
// Says "Lumora <version> pid <pid>" when it starts, then what it did.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "lib/update/current_executable.hpp"
#include "lib/update/update.hpp"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::cout << "Lumora " LUMORA_PROBE_VERSION " pid " << ::getpid() << std::endl;
    // After the install /proc/self/exe names the replaced file; the path
    // taken at the start holds the new version.
    const std::filesystem::path program = lumora::update::current_executable();
    lumora::update::Updater updater(
        {argv[2], LUMORA_PROBE_VERSION, "linux", "x86_64", program, "Lumora/" LUMORA_PROBE_VERSION},
        [](const std::string& line) { std::cout << line << std::endl; });
    const auto check = updater.check(argv[1], "main");
    if (!check) {
        std::cout << check.error() << std::endl;
        return 1;
    }
    if (!check->has_value()) {
        std::cout << "up to date" << std::endl;
        return 0;
    }
    const auto installed = updater.download_and_install("main", (*check)->rid);
    if (!installed) {
        std::cout << installed.error() << std::endl;
        return 1;
    }
    std::cout << "installed " << (*check)->version << std::endl;
    ::execv(program.c_str(), argv);
    std::cout << "restart failed: " << std::strerror(errno) << std::endl;
    return 1;
}
