#pragma once

#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace lumora::desktop {

// The page's key-value store: JSON files in the per-user data folder,
// written whole after every change (folder 0700, files 0600, through a
// temporary file renamed over the old one).
class SettingsStore {
public:
    explicit SettingsStore(std::filesystem::path folder);

    // Makes the folder when it is missing, only the user's (0700).
    Status ensure_folder();
    // Reads the file into memory (an absent file is an empty store).
    Status load(const std::string& name);
    Result<nlohmann::json> get(const std::string& name, const std::string& key);
    Status set(const std::string& name, const std::string& key, nlohmann::json value);
    Status remove(const std::string& name, const std::string& key);

private:
    Result<nlohmann::json*> loaded(const std::string& name);
    Status save(const std::string& name, const nlohmann::json& contents);

    std::filesystem::path folder_;
    std::map<std::string, nlohmann::json> stores_;
};

}  // namespace lumora::desktop
