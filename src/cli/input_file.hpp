#pragma once

// The one way lumora-codex reads what the user hands it: a regular file or
// standard input, up to a limit, so a device, a folder or a huge file is
// refused with a message instead of read without end.

#include <cstddef>
#include <istream>
#include <string>

#include "codex_config/result.hpp"

namespace lumora::cli {

// Far above any real models list (a few KB) or key (under 1 KB).
inline constexpr std::size_t kModelsFileLimit = std::size_t{1} << 20;
inline constexpr std::size_t kKeyFileLimit = std::size_t{64} << 10;

// The file's bytes, when `path` (UTF-8) names a readable regular file of at
// most `limit` bytes. "读取 {path} 失败: {reason}"
Result<std::string> read_input_file(const std::string& path, std::size_t limit);

// Everything up to the end of `in`, at most `limit` bytes. `name` stands
// for the stream in the message: "读取 {name} 失败: {reason}"
Result<std::string> read_input_stream(std::istream& in, const std::string& name, std::size_t limit);

}  // namespace lumora::cli
