#include "desktop/settings_store.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora::desktop {
namespace {

// Store names are plain file names inside the data folder.
bool is_plain_name(const std::string& name) {
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string system_error_text(int error) { return std::strerror(error); }

Status write_all(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(system_error_text(errno));
        }
        written += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

Status SettingsStore::load(const std::string& name) {
    if (!is_plain_name(name)) {
        return fail("invalid store name: " + name);
    }
    const std::filesystem::path file = folder_ / name;
    std::ifstream in(file, std::ios::binary);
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
    nlohmann::json contents = nlohmann::json::parse(text.str(), nullptr, false);
    if (contents.is_discarded() || !contents.is_object()) {
        return fail("store file " + file.string() + " is not a JSON object");
    }
    stores_[name] = std::move(contents);
    return {};
}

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

Status SettingsStore::save(const std::string& name, const nlohmann::json& contents) {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec) {
        return fail("cannot create " + folder_.string() + ": " + ec.message());
    }
    // The store holds the API key: only the user may enter the folder.
    ::chmod(folder_.c_str(), 0700);

    const std::filesystem::path target = folder_ / name;
    std::string temp = (folder_ / ("." + name + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return fail("cannot write " + target.string() + ": " + system_error_text(errno));
    }
    ::fchmod(fd, 0600);
    Status written = write_all(fd, contents.dump(2) + "\n");
    if (written && ::fsync(fd) != 0) {
        written = fail(system_error_text(errno));
    }
    ::close(fd);
    if (written && ::rename(temp.c_str(), target.c_str()) != 0) {
        written = fail(system_error_text(errno));
    }
    if (!written) {
        ::unlink(temp.c_str());
        return fail("cannot write " + target.string() + ": " + written.error());
    }
    return {};
}

std::filesystem::path default_data_folder() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    if (data_home != nullptr && data_home[0] == '/') {
        base = data_home;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home != nullptr ? home : "/tmp") / ".local" / "share";
    }
    return base / "com.lumora.desktop";
}

}  // namespace lumora::desktop
