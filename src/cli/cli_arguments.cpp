/*
 * Holds the usage text and splits the words after the program name into a command and its option
 * values. Options are accepted only for apply and check, each may appear once and must take the
 * next word as its value, and apply also requires both --api-base and --models.
 */
#include "cli/cli_arguments.hpp"

#include "app_identity.hpp"

namespace lumora::cli {

const char* const kUsage =
    "usage: lumora-codex status\n"
    "       lumora-codex apply --api-base URL --models FILE [--api-key-file FILE]\n"
    "       lumora-codex install\n"
    "       lumora-codex clear\n"
    "       lumora-codex restart\n"
    "       lumora-codex check [--time-limit SECONDS]\n"
    "       lumora-codex --help | --version\n"
    "\n"
    "apply reads the API key from --api-key-file, or from standard input without it;\n"
    "never pass a key on the command line. The key is one line of visible characters\n"
    "(at most 64 KiB). URL is an absolute http:// or https:// address. FILE for\n"
    "--models holds a JSON array of models ({\"slug\", \"displayName\", \"description\",\n"
    "\"modality\", \"sortOrder\"}): at most 256 models, 1 MiB.\n"
    "check runs the Codex the user runs once against a copy of the Codex home, pointed at a\n"
    "loopback relay of its own (no allowance is spent), and reports whether Codex sends\n"
    "the key, endpoint and model that apply wrote; SECONDS (default 60) bounds it.\n"
    ;

Result<CliArguments> parse_cli_arguments(const std::vector<std::string>& args) {
    if (args.empty()) return fail("missing command");
    CliArguments parsed;
    parsed.command = args[0];
    const bool known = parsed.command == "status" || parsed.command == "apply" || parsed.command == "install" ||
                       parsed.command == "clear" || parsed.command == "restart" ||
                       parsed.command == "check" ||
                       parsed.command == "--help" || parsed.command == "-h" || parsed.command == "--version";
    if (!known) return fail("unknown command: " + parsed.command);
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& option = args[i];
        // slot points at the field an option fills. It stays null when the option is not allowed
        // for the command, so status or install with any extra word is refused.
        std::optional<std::string>* slot = nullptr;
        if (parsed.command == "apply") {
            if (option == "--api-base") slot = &parsed.api_base;
            else if (option == "--models") slot = &parsed.models_file;
            else if (option == "--api-key-file") slot = &parsed.api_key_file;
        }
        if (parsed.command == "check" && option == "--time-limit") slot = &parsed.time_limit;
        if (slot == nullptr) return fail("unexpected argument for " + parsed.command + ": " + option);
        // Given twice, one of the two values would be dropped without a word.
        if (slot->has_value()) return fail("repeated option: " + option);
        // The next word is taken as the value whatever it looks like, so "--api-base --models"
        // sets api_base to "--models" and leaves --models unset.
        if (i + 1 >= args.size()) return fail("missing value for " + option);
        *slot = args[++i];
    }
    // The requirement is checked after every word has been read, so the order of the options does
    // not matter.
    if (parsed.command == "apply" && (!parsed.api_base || !parsed.models_file)) {
        return fail("apply needs --api-base and --models");
    }
    return parsed;
}

std::string version_text() { return "lumora-codex " + std::string(identity::version) + "\n"; }

}  // namespace lumora::cli
