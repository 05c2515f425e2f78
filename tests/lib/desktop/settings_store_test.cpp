/*
 * Tests SettingsStore against a real folder under the system temp directory, named by process id
 * and test name so that parallel runs don't collide. After a load the store keeps each named file
 * in memory: set and remove write the file at once, get answers from memory, and only load reads
 * the disk again. Names that would leave the folder are refused, and a damaged file is refused, in
 * both cases without changing anything on disk.
 */
#include "desktop/settings_store.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace lumora::desktop {
namespace {

class SettingsStoreTest : public testing::Test {
protected:
    void SetUp() override {
        // folder_ is not created here, so the store's first write has to create it, and the mode
        // checks below see the folder as the store made it.
        root_ = std::filesystem::temp_directory_path() /
                ("lumora-store-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears leftovers from an earlier run that stopped before TearDown could run.
        std::filesystem::remove_all(root_);
        folder_ = root_ / "com.lumora.desktop";
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::string file_text(const std::string& name) {
        std::ifstream in(folder_ / name);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path root_;
    std::filesystem::path folder_;
};

TEST_F(SettingsStoreTest, SetGetDeleteAreSavedAtOnceAndPrivately) {
    SettingsStore store(folder_);
    ASSERT_TRUE(store.load("lumora.json").ok());
    // A key that is missing reads as JSON null, not as an error.
    auto absent = store.get("lumora.json", "apiKey");
    ASSERT_TRUE(absent.ok());
    EXPECT_TRUE(absent->is_null());

    ASSERT_TRUE(store.set("lumora.json", "apiKey", "sk-1").ok());
    EXPECT_EQ(nlohmann::json::parse(file_text("lumora.json")), nlohmann::json({{"apiKey", "sk-1"}}));

#ifndef _WIN32  // POSIX modes; Windows has none
    struct stat info {};
    ASSERT_EQ(::stat((folder_ / "lumora.json").c_str(), &info), 0);
    // The file is readable and writable by its owner only, and the folder below is open to its
    // owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
#endif

    // A new store object (a restarted app) reads what was saved.
    SettingsStore reopened(folder_);
    auto key = reopened.get("lumora.json", "apiKey");
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(*key, "sk-1");

    ASSERT_TRUE(reopened.remove("lumora.json", "apiKey").ok());
    EXPECT_EQ(nlohmann::json::parse(file_text("lumora.json")), nlohmann::json::object());
    // No temporary files are left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1);
}

// Each page loads the store once when it starts and reads it on every use
// (the tray panel at every showing): uses are answered from memory, and only
// a load reads the file.
TEST_F(SettingsStoreTest, OnlyALoadReadsTheFileEveryUseIsAnsweredFromMemory) {
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / "lumora.json") << R"({"apiKey":"sk-1"})";
    SettingsStore store(folder_);
    ASSERT_TRUE(store.load("lumora.json").ok());
    // Changes the file behind the store's back; the reads below must still see the value that was
    // loaded first.
    std::ofstream(folder_ / "lumora.json") << R"({"apiKey":"sk-other"})";
    for (int use = 0; use < 3; ++use) {
        auto key = store.get("lumora.json", "apiKey");
        ASSERT_TRUE(key.ok());
        EXPECT_EQ(*key, "sk-1");
    }
    ASSERT_TRUE(store.load("lumora.json").ok());
    auto key = store.get("lumora.json", "apiKey");
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(*key, "sk-other");
}

TEST_F(SettingsStoreTest, NamesOutsideTheFolderAreRefused) {
    SettingsStore store(folder_);
    // Parent references, absolute paths, subfolders, dot names and the empty name are all refused
    // by both load and set.
    for (const char* name : {"../escape.json", "/etc/passwd", "a/b.json", "..", ".", ""}) {
        EXPECT_FALSE(store.load(name).ok()) << name;
        EXPECT_FALSE(store.set(name, "k", 1).ok()) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(root_ / "escape.json"));
}

TEST_F(SettingsStoreTest, DamagedFileIsReportedAndKept) {
    // Too deep to copy and write back without recursing 100,000 times.
    const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    for (const std::string& damaged : {std::string("{not json"), deep}) {
        std::filesystem::create_directories(folder_);
        std::ofstream(folder_ / "lumora.json") << damaged;
        SettingsStore store(folder_);
        // Both damaged inputs fail to load, and set fails too rather than replacing the file. The
        // bytes on disk must stay exactly as they were written.
        EXPECT_FALSE(store.load("lumora.json").ok());
        EXPECT_FALSE(store.set("lumora.json", "apiKey", "x").ok());
        EXPECT_EQ(file_text("lumora.json"), damaged);
    }
}

}  // namespace
}  // namespace lumora::desktop
