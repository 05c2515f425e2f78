#pragma once

// Reading what a user hands over: a regular file or a stream, up to a
// limit, so a device, a folder or a huge file is refused with a message
// instead of read without end.

#include <cstddef>
#include <istream>
#include <string>

#include "base/result.hpp"

namespace lumora::base {

// The file's bytes, when `path` (UTF-8) names a readable regular file of at
// most `limit` bytes. "读取 {path} 失败: {reason}"
Result<std::string> read_bounded_file(const std::string& path, std::size_t limit);

// Everything up to the end of `in`, at most `limit` bytes. `name` stands
// for the stream in the message: "读取 {name} 失败: {reason}"
Result<std::string> read_bounded_stream(std::istream& in, const std::string& name, std::size_t limit);

}  // namespace lumora::base
