/*
 * Helpers for reading, writing and removing the home's files, each failure reported in Chinese
 * with the path as display_path shows it. Reads give no text for an absent file and refuse folders
 * and text that is not valid UTF-8. Writes go through a temporary file created beside the target,
 * which platform::replace_file puts in place as the last step, and every failure after the
 * temporary file exists removes it. Hooks set with set_write_faults can inject a failure before
 * the write and before the rename.
 */
#include "codex_config/file_helpers.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "codex_config/platform.hpp"
#include "codex_config/utf8.hpp"
#include "codex_config/write_faults.hpp"

namespace lumora::codex_config {
namespace fs = std::filesystem;

namespace {

// The hooks write_text_file consults; null means nothing is injected. set_write_faults stores the
// pointer itself, so the object must outlive every write made while it is set.
const WriteFaults* g_write_faults = nullptr;

// The message for a standard error condition, used where no library call has produced an
// error_code to report.
std::string describe(std::errc code) { return std::make_error_code(code).message(); }

Error read_failure(const fs::path& path, const std::string& error) {
    return fail("读取 " + display_path(path) + " 失败: " + error);
}

Error write_failure(const fs::path& path, const std::string& error) {
    return fail("写入 " + display_path(path) + " 失败: " + error);
}

}  // namespace

void set_write_faults(const WriteFaults* faults) { g_write_faults = faults; }

std::string display_path(const fs::path& path) {
    // One separator throughout: a Windows home given as "C:/x" shows as "C:\x".
    const std::u8string text = fs::path(path).make_preferred().u8string();
    // The u8string bytes are copied as they are, so the result is UTF-8 whatever the narrow
    // encoding of the platform.
    return std::string(text.begin(), text.end());
}

// fs::status follows links, so a dangling link counts as absent, and so does any error reading the
// status.
bool path_exists(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return !ec && fs::exists(status);
}

Status ensure_dir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail("创建 " + display_path(dir) + " 失败: " + ec.message());
    // create_directories reports success for an existing non-folder too.
    if (!fs::is_directory(dir, ec)) {
        return fail("创建 " + display_path(dir) + " 失败: " + describe(std::errc::not_a_directory));
    }
    return {};
}

Result<std::optional<std::string>> read_text_if_exists(const fs::path& path) {
    if (!path_exists(path)) return std::optional<std::string>{};
    std::error_code ec;
    if (fs::is_directory(path, ec)) return read_failure(path, describe(std::errc::is_a_directory));
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // errno may be 0 when the stream fails without a system error; EIO is reported instead, so
        // the message never reads as success.
        const int error = errno;
        return read_failure(path, std::generic_category().message(error ? error : EIO));
    }
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return read_failure(path, describe(std::errc::io_error));
    if (!is_valid_utf8(text)) return read_failure(path, "stream did not contain valid UTF-8");
    return std::optional<std::string>(std::move(text));
}

Status write_text_file(const fs::path& path, std::string_view text, FileAccess access) {
    const fs::path parent = path.parent_path();
    // An empty parent means a bare file name, which has no folder to create.
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) {
            return fail("创建目录 " + display_path(parent) + " 失败: " + ec.message());
        }
    }

    const fs::path target = platform::write_target(path);
    std::error_code ec;
    // Checked before the temporary file exists: an existing regular file has its permissions
    // copied onto the new one, and otherwise owner_only decides them.
    const bool replacing = fs::is_regular_file(target, ec);

    auto temp = platform::create_temp_file_beside(target);
    if (!temp) return write_failure(path, temp.error());
    const fs::path temp_path = temp->path;
    auto discard_temp = [&] {
        std::error_code ignored;
        fs::remove(temp_path, ignored);
    };

    // The descriptor is still closed with an empty write before the temporary file is removed, so
    // an injected failure leaves no open descriptor behind.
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
    // Permissions are set on the temporary file before the rename, so the target has them as soon
    // as it is replaced.
    if (auto permissions = platform::copy_permissions(temp_path, like, owner_only); !permissions) {
        discard_temp();
        return write_failure(path, permissions.error());
    }
    // Simulates a failure at the last step, with the temporary file fully written.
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
    return {};
}

// An absent file counts as removed; a folder at the path is refused rather than removed.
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

// An absent folder counts as removed; anything other than a folder at the path is refused.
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

}  // namespace lumora::codex_config
