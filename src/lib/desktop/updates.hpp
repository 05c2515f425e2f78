#pragma once

// The application's own updates as the shell uses them: the body of
// check_desktop_update, the download-and-install service, and what quitting
// and page reloads need. The program's is signed_updates.hpp.

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace lumora::desktop {

class Updates {
public:
    virtual ~Updates() = default;

    // Worker thread. The offered update as the page receives it
    // (UpdateMetadata), kept for the calling page; null when none is offered.
    virtual Result<nlohmann::ordered_json> check(const std::string& api_base, const std::string& window_label) = 0;
    // Worker thread. Downloads, verifies and installs the page's pending update.
    virtual Status download_and_install(const std::string& window_label, std::int64_t rid) = 0;
    // Any thread: ends every transfer in flight and refuses new ones.
    virtual void abort_transfers() = 0;
    // Main thread: the page reloaded; the updates it was offered are gone.
    virtual void forget_page(const std::string& window_label) = 0;
    // The program file an installed update replaced ("" for the running one).
    virtual std::filesystem::path installed_program() const = 0;
    // An update was installed whose installer starts the new version itself
    // (Windows): a restart then only quits.
    virtual bool installer_starts_program() const = 0;
};

}  // namespace lumora::desktop
