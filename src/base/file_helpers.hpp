#pragma once

// Small file operations, each reporting failure with its fixed message
// text: the engine's and the shell's atomic writes and reads.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace lumora::base {

// The display text of a path in messages and records.
std::string display_path(const std::filesystem::path& path);

// Whether the path's metadata can be obtained, following links. A dangling
// link or an unreadable parent counts as absent.
bool path_exists(const std::filesystem::path& path);

// Creates the folder with every missing parent. "创建 {path} 失败: {error}"
Status ensure_dir(const std::filesystem::path& dir);

// The file's text byte for byte, or nothing when it does not exist.
// "读取 {path} 失败: {error}" when it exists but is not readable UTF-8 text,
// is not a regular file (a FIFO, a device) or is a loop of links.
Result<std::optional<std::string>> read_text_if_exists(const std::filesystem::path& path);

// Who may read a file written by write_text_file.
enum class FileAccess {
    // A new file gets the usual permissions; a replaced file keeps its own.
    usual,
    // The file holds a secret: a new file is owner-only, and a replaced file
    // loses any group or other access.
    owner_only,
};

// Replaces the file's content with `text` as one step: the bytes go to a
// temporary file in the same folder, which is flushed and renamed over the
// target, so a crash leaves either the old or the new text. A symbolic link
// is written through to its target. Only a regular file that may be written
// is replaced; anything else is refused and left alone. A replaced file
// keeps its owner and group; a new file gets its folder's when we run as
// root (in a user's home), and so do folders created on the way. Given `mode`, the
// file ends with exactly those permission bits, set before the rename so no
// kill leaves other bits behind.
// "创建目录 {parent} 失败: {error}" or "写入 {path} 失败: {error}"
Status write_text_file(const std::filesystem::path& path, std::string_view text,
                       FileAccess access = FileAccess::usual, std::optional<std::uint32_t> mode = std::nullopt);

// Whether write_text_file could replace the file now: a regular file that
// may be written, whose owner and group the new file can keep, in a folder
// the temporary file can be made in. An absent file passes when its folder
// is writable or not there yet. Checked before an operation's first
// write, so a file it could not replace properly leaves every file as it
// was. "写入 {path} 失败: {error}"
Status check_replaceable(const std::filesystem::path& path);

// Whether the path itself is a symbolic link (dangling or not). Such a link
// is the user's: writes go through it, and it is never removed.
bool is_symbolic_link(const std::filesystem::path& path);

// The file's permission bits, following links; nothing when it is not there.
std::optional<std::uint32_t> file_mode(const std::filesystem::path& path);
// Gives the file these permission bits. "写入 {path} 失败: {error}"
Status set_file_mode(const std::filesystem::path& path, std::uint32_t mode);

// Removes the temporary files that writes to `target` left behind when
// they were killed before their rename (".NAME.tmp-XXXXXX" on POSIX,
// ".NAME.tmp-<pid>-<tick>" on Windows). Only safe while no write to
// `target` of this system runs, that is under the Codex home's lock.
void remove_stale_temp_files(const std::filesystem::path& target);
// The temporary files remove_stale_temp_files would remove.
std::vector<std::filesystem::path> stale_temp_files(const std::filesystem::path& target);

// "删除 {path} 失败: {error}"; an absent path is success.
Status remove_file_if_exists(const std::filesystem::path& path);
Status remove_dir_all_if_exists(const std::filesystem::path& dir);

}  // namespace lumora::base
