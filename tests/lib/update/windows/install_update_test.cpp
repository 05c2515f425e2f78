// The Windows install step on a private temporary folder: the installers
// earlier updates left are removed, nothing else there is touched, and an
// installer that cannot be started leaves nothing behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/update/installer.hpp"

namespace lumora::update {
namespace {

namespace fs = std::filesystem;

class PrivateTemp : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("lumora-install-test-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // GetTempPathW reads TMP first.
        ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", folder_.c_str()));
        ASSERT_EQ(fs::temp_directory_path() / "", folder_ / "");
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"TMP", nullptr);
        fs::remove_all(folder_);
    }

    void write(const fs::path& file, const std::string& bytes) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder_)) found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path folder_;
};

TEST_F(PrivateTemp, AnInstallerThatCannotStartLeavesOnlyWhatWasNotOurs) {
    write(folder_ / "lumora-update-1234" / "lumora-0.1.5-setup.exe", "an earlier update's installer");
    write(folder_ / "lumora-updates-notes" / "keep.txt", "someone else's");
    write(folder_ / "lumora-update-file.txt", "a file, not our folder");

    // Not a program: CreateProcess refuses it after it was saved.
    const Status started =
        install_update({}, "not a program", "http://127.0.0.1:1/download/lumora-0.1.6-setup.exe");
    ASSERT_FALSE(started.ok());
    EXPECT_TRUE(started.error().starts_with("启动安装程序失败: ")) << started.error();
    EXPECT_EQ(names(), (std::vector<std::string>{"lumora-update-file.txt", "lumora-updates-notes"}));
}

}  // namespace
}  // namespace lumora::update
