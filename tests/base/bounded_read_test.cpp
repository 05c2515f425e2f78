/*
 * Tests that the byte limit of read_bounded_file and read_bounded_stream is inclusive. It also
 * checks that each refusal reads as the path or stream name followed by a reason, in one fixed
 * message form.
 */
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/bounded_read.hpp"
#include "support/temp_dir.hpp"

namespace lumora::base {
namespace {

using lumora::testing::TempDir;
using lumora::testing::write_file;

// The limit is inclusive: a file of exactly `limit` bytes is read whole,
// one byte more is refused; the message names the limit in KiB or MiB.
TEST(BoundedRead, FileAtAndPastTheLimit) {
    TempDir dir;
    struct Case {
        std::size_t size;
        std::size_t limit;
        std::string error;  // empty: read
    } cases[] = {
        {0, 1024, ""},
        {1024, 1024, ""},
        {1025, 1024, "超过 1 KiB 上限"},
        {(std::size_t{1} << 20) + 1, std::size_t{1} << 20, "超过 1 MiB 上限"},
    };
    for (const Case& c : cases) {
        // Each size gets its own file name, so one case never reads another's file.
        const std::string path = (dir.path() / ("f" + std::to_string(c.size))).string();
        write_file(path, std::string(c.size, 'x'));
        auto text = read_bounded_file(path, c.limit);
        if (c.error.empty()) {
            ASSERT_TRUE(text.ok()) << c.size << ": " << text.error();
            EXPECT_EQ(text->size(), c.size);
        } else {
            ASSERT_FALSE(text.ok()) << c.size;
            EXPECT_EQ(text.error(), "读取 " + path + " 失败: " + c.error);
        }
    }
}

TEST(BoundedRead, RefusesWhatIsNoRegularFile) {
    TempDir dir;
    const std::string folder = dir.path().string();
    // A directory and a missing path must give different reasons, not one generic failure.
    EXPECT_EQ(read_bounded_file(folder, 1024).error(), "读取 " + folder + " 失败: 不是普通文件");
    const std::string missing = (dir.path() / "missing").string();
    EXPECT_EQ(read_bounded_file(missing, 1024).error(), "读取 " + missing + " 失败: 文件不存在");
}

TEST(BoundedRead, StreamStopsOneBytePastTheLimit) {
    // 2048 bytes is exactly 2 KiB, so it must be returned whole, while one byte more is refused
    // with the limit in KiB.
    std::istringstream at_limit(std::string(2048, 'k'));
    EXPECT_EQ(read_bounded_stream(at_limit, "标准输入", 2048).value(), std::string(2048, 'k'));
    std::istringstream past(std::string(2049, 'k'));
    EXPECT_EQ(read_bounded_stream(past, "标准输入", 2048).error(), "读取 标准输入 失败: 超过 2 KiB 上限");
}

}  // namespace
}  // namespace lumora::base
