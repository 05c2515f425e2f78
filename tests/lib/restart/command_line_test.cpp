/*
 * Checks how single arguments are quoted and joined into a Windows command line. An argument is
 * quoted only when it is empty or holds a space, tab or quote mark. Backslashes are doubled only
 * where they precede a quote mark or the closing quote.
 */
#include <gtest/gtest.h>

#include "lib/windows_command_line/windows_command_line.hpp"

namespace lumora::restart {
namespace {

// Expected forms follow the parsing rules of CommandLineToArgvW.
TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
    // Worked cases: `a\"b` becomes "a\\\"b", one backslash doubled plus an escaped quote. A
    // trailing `\` inside quotes is doubled so it does not escape the closing quote. `a\\b c`
    // keeps its backslashes because no quote follows them.
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {"/IM", "/IM"},
        {"ChatGPT.exe", "ChatGPT.exe"},
        {"IMAGENAME eq ChatGPT.exe", R"("IMAGENAME eq ChatGPT.exe")"},
        {"(Get-AppxPackage -Name OpenAI.Codex) -ne $null", R"("(Get-AppxPackage -Name OpenAI.Codex) -ne $null")"},
        {R"(shell:AppsFolder\OpenAI.Codex_2p2nqsd0c76g0!App)", R"(shell:AppsFolder\OpenAI.Codex_2p2nqsd0c76g0!App)"},
        {R"(a"b)", R"("a\"b")"},
        {R"(a\"b)", R"("a\\\"b")"},
        {R"(C:\dir with space\)", R"("C:\dir with space\\")"},
        {R"(a\\b c)", R"("a\\b c")"},
        {"tab\there", "\"tab\there\""},
    };
    for (const auto& [argument, quoted] : cases) EXPECT_EQ(quote_windows_argument(argument), quoted) << argument;
}

TEST(WindowsCommandLine, JoinsProgramAndArguments) {
    // The empty argument shows as "", and the program path is quoted by the same rule as the
    // arguments.
    EXPECT_EQ(windows_command_line(R"(C:\Windows\system32\cmd.exe)", {"/C", "start", "", "codex:"}),
              R"(C:\Windows\system32\cmd.exe /C start "" codex:)");
    EXPECT_EQ(windows_command_line(R"(C:\Program Files\x.exe)", {}), R"("C:\Program Files\x.exe")");
}

}  // namespace
}  // namespace lumora::restart
