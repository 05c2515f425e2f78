/*
 * Keeps named JSON object stores, one file per name in `folder_`, and caches each in stores_ after
 * the first read. set and remove change a copy, write it to disk, and replace the cached object
 * only after the write succeeds. After a failed save, the cache still matches the last file
 * written.
 */
#include "desktop/settings_store.hpp"

#include <fstream>
#include <sstream>

#include "base/file_helpers.hpp"
#include "desktop/json_nesting.hpp"

namespace lumora::desktop {
namespace {

// Store names are plain file names inside the data folder.
bool is_plain_name(const std::string& name) {
    // Rejects, for example, "", "..", "a/b" and "a\\b", so that `folder_ / name` stays directly
    // inside the folder.
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

Status SettingsStore::load(const std::string& name) {
    if (!is_plain_name(name)) {
        return fail("invalid store name: " + name);
    }
    const std::filesystem::path file = folder_ / name;
    std::ifstream in(file, std::ios::binary);
    // A file that does not exist is an empty store, which is not written until the first set. A
    // file that exists but cannot be opened is an error. If the existence check itself fails, the
    // file counts as absent.
    if (!in) {
        std::error_code ec;
        if (std::filesystem::exists(file, ec)) {
            return fail("cannot read " + file.string());
        }
        stores_[name] = nlohmann::json::object();
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Checked before parsing, so a deeply nested file never reaches the parser.
    if (json_nesting_exceeds(text.str())) {
        return fail("store file " + file.string() + " is nested too deeply");
    }
    // With exceptions off, malformed text gives a discarded value. A valid array or scalar is
    // rejected as well.
    nlohmann::json contents = nlohmann::json::parse(text.str(), nullptr, false);
    if (contents.is_discarded() || !contents.is_object()) {
        return fail("store file " + file.string() + " is not a JSON object");
    }
    stores_[name] = std::move(contents);
    return {};
}

// The returned pointer refers to the cached entry. A failed load caches nothing, so the next call
// tries the file again.
Result<nlohmann::json*> SettingsStore::loaded(const std::string& name) {
    if (auto found = stores_.find(name); found != stores_.end()) {
        return &found->second;
    }
    if (Status status = load(name); !status) {
        return std::move(status).take_error();
    }
    return &stores_.at(name);
}

Result<nlohmann::json> SettingsStore::get(const std::string& name, const std::string& key) {
    auto store = loaded(name);
    if (!store) {
        return std::move(store).take_error();
    }
    const nlohmann::json& contents = **store;
    const auto found = contents.find(key);
    // A missing key reads as JSON null, just like a key that stores null.
    return found == contents.end() ? nlohmann::json(nullptr) : *found;
}

Status SettingsStore::set(const std::string& name, const std::string& key, nlohmann::json value) {
    auto store = loaded(name);
    if (!store) {
        return std::move(store).take_error();
    }
    nlohmann::json updated = **store;
    updated[key] = std::move(value);
    if (Status status = save(name, updated); !status) {
        return status;
    }
    **store = std::move(updated);
    return {};
}

Status SettingsStore::remove(const std::string& name, const std::string& key) {
    auto store = loaded(name);
    if (!store) {
        return std::move(store).take_error();
    }
    // Removing a key that is not there writes nothing.
    if (!(*store)->contains(key)) {
        return {};
    }
    nlohmann::json updated = **store;
    updated.erase(key);
    if (Status status = save(name, updated); !status) {
        return status;
    }
    **store = std::move(updated);
    return {};
}

Status SettingsStore::ensure_folder() {
    if (Status created = base::ensure_dir(folder_); !created) {
        return created;
    }
    // The store holds the API key: only the user may enter the folder.
    std::error_code ec;
    // A failure to narrow the permissions is ignored through `ec`, and the save goes on.
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ec);
    return {};
}

Status SettingsStore::save(const std::string& name, const nlohmann::json& contents) {
    if (Status folder = ensure_folder(); !folder) {
        return folder;
    }
    // Written with two-space indentation and a trailing newline, readable only by its owner.
    return base::write_text_file(folder_ / name, contents.dump(2) + "\n",
                                         base::FileAccess::owner_only);
}

}  // namespace lumora::desktop
