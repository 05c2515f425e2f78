#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "lib/update/version.hpp"

namespace lumora::update {

// What the updater takes from the update manifest.
struct Manifest {
    std::string version_text;
    Version version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;  // as sent, known to be RFC 3339
    std::string url;                      // the download for this platform
    std::string signature;                // base64 text of a minisign signature file
    nlohmann::json raw;                   // the whole manifest, untouched
};

// Reads the manifest body. The download comes from `platforms[platform_key]`
// (e.g. "linux-x86_64") when the manifest lists it, else from the top-level
// `url` and `signature`.
Result<Manifest> read_manifest(std::string_view body, const std::string& platform_key);

}  // namespace lumora::update
