/*
 * Picks the folder under XDG_RUNTIME_DIR when that holds an absolute path, else under /tmp with
 * the uid in its name, creates it if needed and then checks it, whoever made it.
 */
#include "desktop/platform/linux/runtime_folder.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "app_identity.hpp"

namespace lumora::desktop {

Result<std::filesystem::path> private_runtime_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::filesystem::path folder;
    if (runtime != nullptr && runtime[0] == '/') {
        folder = std::filesystem::path(runtime) / identity::identifier;
    } else {
        folder = "/tmp/" + std::string(identity::identifier) + "-" + std::to_string(::getuid());
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail("cannot create " + folder.string() + ": " + std::strerror(errno));
    }
    struct stat info {};
    // lstat does not follow a symbolic link, so a link reports as a non-folder and is refused
    // below.
    if (::lstat(folder.c_str(), &info) != 0) {
        return fail("cannot read " + folder.string() + ": " + std::strerror(errno));
    }
    // Any permission bit for group or others refuses it: mode 0755 gives 0755 & 0077 = 0055.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 0077) != 0) {
        return fail(folder.string() + " is not a private folder of this user");
    }
    return folder;
}

}  // namespace lumora::desktop
