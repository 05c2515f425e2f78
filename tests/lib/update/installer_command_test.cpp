/*
 * Checks how a downloaded Windows installer is run: the command for .msi files versus setup .exe
 * files, the local file name taken from a download URL, and the quoting that joins a program and
 * its arguments into one command line.
 */
#include <gtest/gtest.h>

#include "lib/update/installer.hpp"

namespace lumora::update {
namespace {

TEST(WindowsInstaller, PassiveModeForMsiAndNsis) {
    // The .MSI suffix matches regardless of case, and a non-ASCII path is passed through
    // unchanged.
    const auto msi = installer_command(R"(C:\Users\李\AppData\Local\Temp\u\Lumora_0.2.0_x64.MSI)");
    EXPECT_EQ(msi.program, "msiexec.exe");
    EXPECT_EQ(msi.arguments,
              (std::vector<std::string>{"/i", R"(C:\Users\李\AppData\Local\Temp\u\Lumora_0.2.0_x64.MSI)",
                                        "/passive", "/norestart"}));
    const auto nsis = installer_command(R"(C:\Temp\u\Lumora_0.2.0_x64-setup.exe)");
    EXPECT_EQ(nsis.program, R"(C:\Temp\u\Lumora_0.2.0_x64-setup.exe)");
    EXPECT_EQ(nsis.arguments, (std::vector<std::string>{"/P", "/R"}));
}

TEST(WindowsInstaller, FileNameComesOnlyFromASafeLastSegment) {
    EXPECT_EQ(installer_file_name("https://h/d/Lumora_0.2.0_x64-setup.exe?sig=1#x"), "Lumora_0.2.0_x64-setup.exe");
    EXPECT_EQ(installer_file_name("https://h/d/Lumora.msi"), "Lumora.msi");
    // Names without an allowed extension, with encoded backslashes or spaces, with nothing before
    // .exe, or with no last segment all fall back to the fixed name.
    for (const char* url : {"https://h/d/windows-x86_64", "https://h/d/..%5C..%5Cevil.exe", "https://h/d/a b.exe",
                            "https://h/", "https://h/d/.exe", "https://h/d/setup.exe.txt"}) {
        EXPECT_EQ(installer_file_name(url), "lumora-update-setup.exe") << url;
    }
}

TEST(WindowsInstaller, CommandLineQuotingSurvivesSpacesQuotesAndBackslashes) {
    EXPECT_EQ(windows_command_line({R"(C:\Program Files\x.exe)", {"/P", "/R"}}), R"("C:\Program Files\x.exe" /P /R)");
    // A trailing backslash is doubled before the closing quote, an empty argument becomes "", and
    // an inner quote is escaped with a backslash.
    EXPECT_EQ(windows_command_line({"msiexec.exe", {"/i", R"(C:\dir with space\)", "", R"(a"b)"}}),
              R"(msiexec.exe /i "C:\dir with space\\" "" "a\"b")");
}

}  // namespace
}  // namespace lumora::update
