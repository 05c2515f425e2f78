#include "base/bounded_read.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace lumora::base {
namespace {

namespace fs = std::filesystem;

Error read_failure(const std::string& name, const std::string& reason) {
    return fail("读取 " + name + " 失败: " + reason);
}

std::string limit_text(std::size_t limit) {
    if (limit % (std::size_t{1} << 20) == 0) return std::to_string(limit >> 20) + " MiB";
    return std::to_string(limit >> 10) + " KiB";
}

std::string errno_text(int error) { return std::generic_category().message(error ? error : EIO); }

}  // namespace

Result<std::string> read_bounded_stream(std::istream& in, const std::string& name, std::size_t limit) {
    // One byte past the limit tells a file at the limit from a larger one
    // without reading the rest (/dev/zero has no rest).
    std::string text(limit + 1, '\0');
    errno = 0;
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) return read_failure(name, errno_text(errno));
    const auto count = static_cast<std::size_t>(in.gcount());
    if (count > limit) return read_failure(name, "超过 " + limit_text(limit) + " 上限");
    text.resize(count);
    return text;
}

Result<std::string> read_bounded_file(const std::string& path, std::size_t limit) {
    // The path is UTF-8; as a u8string it opens by wide name on Windows.
    const fs::path file(std::u8string(path.begin(), path.end()));
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (status.type() == fs::file_type::not_found) return read_failure(path, "文件不存在");
    if (ec) return read_failure(path, ec.message());
    // A folder, a FIFO or a device would fail mid-read or never end.
    if (!fs::is_regular_file(status)) return read_failure(path, "不是普通文件");
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) return read_failure(path, errno_text(errno));
    return read_bounded_stream(in, path, limit);
}

}  // namespace lumora::base
