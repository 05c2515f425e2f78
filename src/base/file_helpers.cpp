#include "base/file_helpers.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/file_system.hpp"
#include "base/write_faults.hpp"
#include "text/utf8.hpp"
#ifdef _WIN32
#include "text/utf16.hpp"
#endif

namespace lumora::base {
namespace fs = std::filesystem;

namespace {

const WriteFaults* g_write_faults = nullptr;

std::string describe(std::errc code) { return std::make_error_code(code).message(); }

Error read_failure(const fs::path& path, const std::string& error) {
    return fail("读取 " + display_path(path) + " 失败: " + error);
}

Error write_failure(const fs::path& path, const std::string& error) {
    return fail("写入 " + display_path(path) + " 失败: " + error);
}

// Only regular files are read or replaced: a device, a FIFO or a socket
// would block or be swapped for a plain file holding a secret.
std::optional<std::string> not_a_file(const fs::file_status& status) {
    if (fs::is_directory(status)) return describe(std::errc::is_a_directory);
    if (!fs::is_regular_file(status)) return std::string("not a regular file");
    return std::nullopt;
}

constexpr const char* kTempMarker = ".tmp-";

// The part after ".tmp-" in the names our writers give temporary files:
// mkstemp's six characters, or the Windows writer's "<pid>-<tick>".
template <class Char>
bool is_temp_suffix(std::basic_string_view<Char> suffix) {
    if (suffix.size() == 6) return true;
    const std::size_t dash = suffix.find(Char('-'));
    auto digits = [](std::basic_string_view<Char> part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), [](Char c) { return c >= Char('0') && c <= Char('9'); });
    };
    return dash != std::basic_string_view<Char>::npos && digits(suffix.substr(0, dash)) && digits(suffix.substr(dash + 1));
}

// Creates the folder with every missing parent; each folder created gets
// the owner of the one it lies in (a run as root in a user's home).
void create_folders(const fs::path& dir, std::error_code& ec) {
    std::vector<fs::path> missing;
    for (fs::path at = dir; !at.empty() && !fs::exists(fs::symlink_status(at, ec)); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    ec.clear();
    fs::create_directories(dir, ec);
    if (ec) return;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const fs::path folder = it->parent_path().empty() ? fs::path(".") : it->parent_path();
        (void)platform::copy_owner(*it, std::nullopt, folder);
    }
}

}  // namespace

void set_write_faults(const WriteFaults* faults) { g_write_faults = faults; }

std::string display_path(const fs::path& path) {
    // One separator throughout: a Windows home given as "C:/x" shows as "C:\x".
    // Converted here, not by the path library, which throws on a name that
    // is not valid Unicode (an unpaired surrogate, bytes that are not UTF-8).
    const fs::path preferred = fs::path(path).make_preferred();
#ifdef _WIN32
    return text::from_utf16(preferred.native());
#else
    return text::to_valid_utf8(preferred.native());
#endif
}

bool path_exists(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return !ec && fs::exists(status);
}

Status ensure_dir(const fs::path& dir) {
    std::error_code ec;
    create_folders(dir, ec);
    if (ec) return fail("创建 " + display_path(dir) + " 失败: " + ec.message());
    // create_directories reports success for an existing non-folder too.
    if (!fs::is_directory(dir, ec)) {
        return fail("创建 " + display_path(dir) + " 失败: " + describe(std::errc::not_a_directory));
    }
    return {};
}

Result<std::optional<std::string>> read_text_if_exists(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // A loop of links is something there that cannot be read, not a missing file.
    if (ec == std::errc::too_many_symbolic_link_levels) return read_failure(path, ec.message());
    if (ec || !fs::exists(status)) return std::optional<std::string>{};
    if (auto refused = not_a_file(status)) return read_failure(path, *refused);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int error = errno;
        return read_failure(path, std::generic_category().message(error ? error : EIO));
    }
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return read_failure(path, describe(std::errc::io_error));
    if (!text::is_valid_utf8(text)) return read_failure(path, "stream did not contain valid UTF-8");
    return std::optional<std::string>(std::move(text));
}

bool is_symbolic_link(const fs::path& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec)) && !ec;
}

namespace {

// Where a write to `path` lands and whether a file is there already; the
// message when it may not be replaced there keeping its owner and mode.
Result<std::pair<fs::path, bool>> replaceable_target(const fs::path& path) {
    const std::optional<fs::path> followed = platform::write_target(path);
    if (!followed) return write_failure(path, describe(std::errc::too_many_symbolic_link_levels));
    const fs::path& target = *followed;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(target, ec);
    const bool replacing = !ec && fs::exists(status);
    if (replacing) {
        if (auto refused = not_a_file(status)) return write_failure(path, *refused);
        // Renaming over a file would sidestep its read-only mode: it is
        // replaced only when it could be written in place, and a file
        // nobody may write stays read-only for an administrator too.
        if ((status.permissions() & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) ==
            fs::perms::none) {
            return write_failure(path, describe(std::errc::permission_denied));
        }
        errno = 0;
        std::ofstream probe(target, std::ios::binary | std::ios::app);
        if (!probe) {
            const int error = errno;
            return write_failure(path, std::generic_category().message(error ? error : EACCES));
        }
        // The new file must end with the old one's owner and group.
        if (auto kept = platform::check_owner_kept(target); !kept) return write_failure(path, kept.error());
    }
    return std::pair<fs::path, bool>(target, replacing);
}

}  // namespace

Status check_replaceable(const fs::path& path) {
    auto target = replaceable_target(path);
    if (!target) return std::move(target).take_error();
    // The temporary file is made and renamed in the target's folder.
    const fs::path folder = target->first.parent_path().empty() ? fs::path(".") : target->first.parent_path();
    if (auto writable = platform::check_folder_writable(folder); !writable) return write_failure(path, writable.error());
    return {};
}

Status write_text_file(const fs::path& path, std::string_view text, FileAccess access,
                       std::optional<std::uint32_t> mode) {
    const fs::path parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        create_folders(parent, ec);
        if (ec) {
            return fail("创建目录 " + display_path(parent) + " 失败: " + ec.message());
        }
    }

    auto found = replaceable_target(path);
    if (!found) return std::move(found).take_error();
    const fs::path target = found->first;
    const bool replacing = found->second;

    auto temp = platform::create_temp_file_beside(target);
    if (!temp) return write_failure(path, temp.error());
    const fs::path temp_path = temp->path;
    auto discard_temp = [&] {
        std::error_code ignored;
        fs::remove(temp_path, ignored);
    };

    if (g_write_faults && g_write_faults->before_write) {
        if (auto injected = g_write_faults->before_write(temp_path)) {
            (void)platform::write_all_and_close(temp->descriptor, {});
            discard_temp();
            return write_failure(path, *injected);
        }
    }
    if (auto written = platform::write_all_and_close(temp->descriptor, text); !written) {
        discard_temp();
        return write_failure(path, written.error());
    }
    const bool owner_only = access == FileAccess::owner_only;
    const std::optional<fs::path> like = replacing ? std::optional<fs::path>(target) : std::nullopt;
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    // The owner first: changing it may clear mode bits set before.
    if (auto owner = platform::copy_owner(temp_path, like, folder); !owner) {
        discard_temp();
        return write_failure(path, owner.error());
    }
    if (auto permissions = platform::copy_permissions(temp_path, like, owner_only); !permissions) {
        discard_temp();
        return write_failure(path, permissions.error());
    }
    if (mode) {
        std::error_code mode_error;
        fs::permissions(temp_path, static_cast<fs::perms>(*mode & 07777u), fs::perm_options::replace, mode_error);
        if (mode_error) {
            discard_temp();
            return write_failure(path, mode_error.message());
        }
    }
    if (g_write_faults && g_write_faults->before_rename) {
        if (auto injected = g_write_faults->before_rename()) {
            discard_temp();
            return write_failure(path, *injected);
        }
    }
    if (auto replaced = platform::replace_file(temp_path, target); !replaced) {
        discard_temp();
        return write_failure(path, replaced.error());
    }
    if (g_write_faults && g_write_faults->after_rename) g_write_faults->after_rename();
    return {};
}

std::optional<std::uint32_t> file_mode(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return std::nullopt;
    return static_cast<std::uint32_t>(status.permissions()) & 07777u;
}

Status set_file_mode(const fs::path& path, std::uint32_t mode) {
    std::error_code ec;
    fs::permissions(path, static_cast<fs::perms>(mode & 07777u), fs::perm_options::replace, ec);
    if (ec) return write_failure(path, ec.message());
    return {};
}

std::vector<fs::path> stale_temp_files(const fs::path& target) {
    std::vector<fs::path> found;
    // Beside the final target of a link, where writes go, and beside the
    // name itself: a write may have died there before the file became a link.
    std::vector<fs::path> places{target};
    if (const std::optional<fs::path> followed = platform::write_target(target); followed && *followed != target) {
        places.push_back(*followed);
    }
    for (const fs::path& place : places) {
        const fs::path folder = place.parent_path().empty() ? fs::path(".") : place.parent_path();
        // Native strings: a name the narrow encoding cannot hold is compared as it is.
        const fs::path::string_type prefix =
            fs::path(".").native() + place.filename().native() + fs::path(kTempMarker).native();
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path::string_type name = it->path().filename().native();
            using View = std::basic_string_view<fs::path::value_type>;
            if (name.starts_with(prefix) && is_temp_suffix(View(name).substr(prefix.size()))) found.push_back(it->path());
        }
    }
    return found;
}

void remove_stale_temp_files(const fs::path& target) {
    for (const fs::path& stale : stale_temp_files(target)) {
        std::error_code ignored;
        fs::remove(stale, ignored);
    }
}

Status remove_file_if_exists(const fs::path& path) {
    if (!path_exists(path)) return {};
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        return fail("删除 " + display_path(path) + " 失败: " + describe(std::errc::is_a_directory));
    }
    fs::remove(path, ec);
    if (ec) return fail("删除 " + display_path(path) + " 失败: " + ec.message());
    return {};
}

Status remove_dir_all_if_exists(const fs::path& dir) {
    if (!path_exists(dir)) return {};
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        return fail("删除 " + display_path(dir) + " 失败: " + describe(std::errc::not_a_directory));
    }
    fs::remove_all(dir, ec);
    if (ec) return fail("删除 " + display_path(dir) + " 失败: " + ec.message());
    return {};
}

}  // namespace lumora::base
