// Drives the updater the way the desktop program does, for the Windows
// update test (scripts/windows/test-installer.sh): check the service, then
// download, verify and install the offered update.
//
//   update_driver.exe <api base> <public key, base64 of a minisign .pub file>
//
// Prints "offered <version>" and then "installer started", or the error
// text after "check failed: " or "install failed: ", or "no update".
// Exit code 0 only when the installer was started.
#include <cstdio>
#include <string>

#include "lib/update/update.hpp"

namespace {

void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        say("usage: update_driver.exe <api base> <public key>");
        return 64;
    }
    // The program's own settings, with the key made for this run.
    lumora::update::UpdaterConfig config = lumora::update::default_updater_config();
    config.pubkey_base64 = argv[2];
    lumora::update::Updater updater(config, [](const std::string& line) { say("log: " + line); });

    const auto offered = updater.check(argv[1], "main");
    if (!offered) {
        say("check failed: " + offered.error());
        return 1;
    }
    if (!offered->has_value()) {
        say("no update");
        return 1;
    }
    say("offered " + (*offered)->version);
    if (auto installed = updater.download_and_install("main", (*offered)->rid); !installed) {
        say("install failed: " + installed.error());
        return 1;
    }
    say("installer started");
    return 0;
}
