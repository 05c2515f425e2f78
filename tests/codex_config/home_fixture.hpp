#pragma once

// What the undo and ownership tests share: a Codex home of their own and
// the edit Codex makes to config.toml while we are applied.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "codex_config/config_operations.hpp"
#include "support/temp_dir.hpp"

namespace lumora::codex_config {

// Codex trusting a project while we are applied: a table of the user's
// that clear must keep.
inline const char* const kCodexEdit = "\n[projects.\"/srv/later\"]\ntrust_level = \"trusted\"\n";

class CodexHomeTest : public ::testing::Test {
protected:
    lumora::testing::TempDir dir_;
    std::filesystem::path home_ = dir_ / "codex";
    lumora::testing::ScopedEnv env_{"CODEX_HOME", home_.string()};

    std::string file(const char* name) { return lumora::testing::read_file(home_ / name); }
    void append(const char* name, const std::string& text) { lumora::testing::write_file(home_ / name, file(name) + text); }
    void clear() {
        const auto cleared = clear_codex_config();
        ASSERT_TRUE(cleared.ok()) << cleared.error();
    }
};

}  // namespace lumora::codex_config
