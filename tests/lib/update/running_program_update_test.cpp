// A self-update as the user meets it: a copy of a real program, running,
// installs the signed update from the stand-in over its own file and
// restarts into it.
#include <gtest/gtest.h>

#include <regex>

#include "support/run_program.hpp"
#include "update/support/test_support.hpp"

namespace lumora::update {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::StandIn;
using testing::TempDir;

TEST(RunningProgramUpdate, ReplacesTheRunningProgramAndRestartsIntoIt) {
    StandIn stand_in(UPDATE_PROBE_NEW);
    ASSERT_TRUE(stand_in.started()) << stand_in.error();
    // A read-only program is replaced too: only its folder must be writable.
    for (const fs::perms mode : {fs::perms(0755), fs::perms(0555)}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TempDir dir;
        const fs::path program = dir.path() / "app" / "lumora";
        fs::create_directory(program.parent_path());
        fs::copy_file(UPDATE_PROBE_OLD, program);
        fs::permissions(program, mode);

        const auto run = lumora::testing::run_program(
            {program.string(), stand_in.base_url("newer"), stand_in.public_key()}, "");
        // The restart keeps the process: both versions say the same pid.
        std::smatch started;
        ASSERT_TRUE(std::regex_search(run.out, started, std::regex("^Lumora 0\\.1\\.5 pid (\\d+)\n"))) << run.out;
        const std::string pid = started[1];
        EXPECT_EQ(run.out, "Lumora 0.1.5 pid " + pid + "\ninstalled 0.2.0\nLumora 0.2.0 pid " + pid + "\nup to date\n");
        EXPECT_EQ(run.exit_code, 0) << run.err;

        EXPECT_EQ(read_file(program), read_file(UPDATE_PROBE_NEW));
        EXPECT_EQ(fs::status(program).permissions(), mode);
        // No temporary file stays beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(program.parent_path()), fs::directory_iterator()), 1);
    }
}

}  // namespace
}  // namespace lumora::update
