#pragma once
// Self-update: asking the service for a newer version, and downloading,
// verifying (minisign) and installing it.
//
//   update_metadata  – the reply of check_desktop_update, to_json
//   updater          – Updater: check and download_and_install
//   default_config   – UpdaterConfig from the build-time settings
//   endpoint         – endpoint URL from the service base URL
//   url              – URL parsing (libcurl's URL API; urlmon's IUri on Windows)
//   transport_rule   – HTTPS, or plain HTTP to loopback only
//   http_client      – GET with checked redirects, abortable: libcurl, or
//                      WinHTTP on Windows
//   manifest         – reading the update manifest
//   version          – semantic version comparison
//   date_time        – RFC 3339 date-time check
//   minisign         – signature verification (libsodium, linked statically
//                      into the Windows programs)
//   pending_updates  – per-page table of offered updates, keyed by rid
//   installer        – platform install: replace the executable (Linux),
//                      run the installer in passive mode (Windows)

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace lumora::update {

struct UpdateMetadata {
    std::int64_t rid = 0;
    std::string current_version;
    std::string version;
    std::optional<std::string> date;
    std::optional<std::string> body;
    nlohmann::json raw_json;
};

// Keys rid, currentVersion, version, date, body, rawJson in that order;
// null for absent.
nlohmann::ordered_json to_json(const UpdateMetadata& metadata);

struct UpdaterConfig {
    std::string pubkey_base64;             // base64 text of a minisign public-key file
    std::string current_version;           // e.g. "0.1.5"
    std::string target;                    // "linux", "windows"
    std::string arch;                      // "x86_64", "aarch64", ...
    std::filesystem::path install_target;  // the file an update replaces (Linux)
    std::string user_agent;                // sent with every request
};

// From the build-time settings: the compiled-in public key, the project
// version, this platform's target and architecture, and the running
// executable ($APPIMAGE when set) as the install target.
UpdaterConfig default_updater_config();

// Where the updater says why it offers no update. The default writes the
// line to standard error.
using UpdateLog = std::function<void(const std::string& line)>;
void log_to_stderr(const std::string& line);

// Thread-safe: check runs on a worker thread while the GUI thread may call
// download_and_install.
class Updater {
public:
    explicit Updater(UpdaterConfig config, UpdateLog log = log_to_stderr);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // The body of check_desktop_update. An offered update is kept in the
    // calling page's table under the returned rid; null when none is offered,
    // and also, said in the log, when this install could not take one: a
    // build without a signing key, or a program file the user cannot replace.
    lumora::Result<std::optional<UpdateMetadata>> check(const std::string& api_base,
                                                        const std::string& window_label);

    // Downloads the pending update, verifies its signature and installs it.
    // A failed attempt keeps the update pending so that the page can retry.
    lumora::Status download_and_install(const std::string& window_label, std::int64_t rid);

    // Ends every check and download in flight at once (they fail) and
    // refuses new ones: the program is quitting. Any thread.
    void abort_transfers();

    // Drops the pending updates of a page that went away or reloaded.
    void forget_page(const std::string& window_label);

    const UpdaterConfig& config() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace lumora::update
