// Model-based test of apply, install and clear: seeded random sequences of
// operations interleaved with what Codex and the user do to the same home
// (edits, logins, our table deleted, files blanked or cut short, the state
// file lost or rewritten as an older build kept it), with writes failing
// and processes killed at any write, before or after its rename (links
// and killed processes on POSIX only). After every clear that succeeds, an
// oracle checks the undo: the user's text and values are back, nothing of
// ours is left. On POSIX the user may also turn a file into a link at any
// step, and (as root) hand the home to a user, whose files every run must
// then leave theirs.
//
// LUMORA_SEQUENCE_RUNS sets how many sequences run and
// LUMORA_SEQUENCE_SECONDS the time after which no new one starts (a longer
// run sets both); LUMORA_SEQUENCE_SEED replays from a printed seed.

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/write_faults.hpp"
#include "codex_config/config_operations.hpp"
#include "support/temp_dir.hpp"
#include "toml_edit/document.hpp"

namespace lumora::codex_config {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using lumora::testing::read_file;
using lumora::testing::ScopedEnv;
using lumora::testing::TempDir;
using lumora::testing::write_file;

constexpr const char* kKeyPrefix = "sk-seq-";
constexpr const char* kRelay = "https://relay.example";

// Homes the sequences start from.
struct StartingHome {
    const char* name;
    std::optional<std::string> config;
    std::optional<std::string> auth;
    bool linked = false;  // both files are links into a folder beside the home
};
const StartingHome kHomes[] = {
    {"empty", std::nullopt, std::nullopt},
    {"user files",
     "# mine\nmodel = \"o3\" # fast\nmodel_provider = \"openai\"  # chosen by hand\napproval_policy = \"on-request\"\n\n"
     "[model_providers.openai]\nname = \"OpenAI\"\n\n[projects.\"/home/me\"]\ntrust_level = \"trusted\"\n",
     "{\n  \"OPENAI_API_KEY\": null,\n  \"tokens\": {\"refresh_token\": \"r\"}\n}\n"},
    {"dotted tables and own provider",
     "model_provider = \"lumora\"\nmodel_providers.lumora.name = \"Mine\"\nmodel_providers.lumora.env_key = \"K\"\n"
     "features.web_search = true\n",
     std::nullopt},
    {"old catalog reference", "model_catalog_json = \"/x/lumora-model-catalog.json\"\nmodel = \"gpt-5\"\n",
     "{\"auth_mode\": \"chatgpt\"}"},
    // config.toml links to a file not there yet, auth.json to a blank one.
    {"links", std::nullopt, "", true},
};

// Odd-but-valid shapes of every key and table apply owns, one variant per
// slot, for a generated starting config.toml.
struct Slot {
    bool root;  // a top-level key: written before any header
    std::vector<const char*> variants;  // "" leaves the slot out
};
const Slot kSlots[] = {
    {true, {"", "# my settings\n", "# a\n#  b\n\n"}},
    {true, {"", "model_provider = \"openai\"\n", "model_provider = 'openai' # mine\n", "model_provider = \"lumora\"\n",
            "\"model_provider\" = \"openai\"\n"}},
    {true, {"", "model = \"o3\" # fast\n", "# chosen\nmodel = 'o3'\n"}},
    {true, {"", "preferred_auth_method = \"chatgpt\"\n"}},
    {true, {"", "features = { web_search = true }\n", "features = {}\n", "features = {web_search=true,skills=false}\n",
            "features.web_search = true\n"}},
    {true, {"", "model_providers = { openai = { name = \"OpenAI\" } }\n", "model_providers.openai.name = \"OpenAI\"\n",
            "model_providers = { lumora = { name = \"Inline\", env_key = \"K\" } }\n"}},
    {false, {"", "[features]\nweb_search = true\n", "[features]\n"}},
    {false, {"", "[model_providers.openai]\nname = \"OpenAI\"\n",
             "[model_providers]\n\n[model_providers.openai]\nname = \"OpenAI\"\n",
             "[model_providers.lumora]\n# my own relay\nname = \"Mine\"  # picker\nbase_url = \"https://mine.example/v1\"\n"
             "# from the environment\nenv_key = \"K\"\n",
             "[model_providers.lumora]\nname = \"lumora\"\nbase_url = \"https://hand.example/api/codex/v1\"\n"
             "wire_api = \"responses\"\nexperimental_bearer_token = \"sk-hand\"\n",
             "[ \"model_providers\" . 'lumora' ]\nname = \"Quoted\"\n",
             "[model_providers]\nopenai = { name = \"OpenAI\" }\n\n[model_providers.lumora]\nname = \"Split\"\n"}},
    {false, {"", "[[mcp_list]]\nname = \"a\"\n\n[[mcp_list]]\nname = \"b\"\n",
             "[projects.\"/home/me\"]\ntrust_level = \"trusted\"\n"}},
};

// A config.toml of generated shapes: one variant per slot, CRLF or not, a
// byte order mark or not, a final line break or not. Nothing when the
// variants drawn clash (a table given twice).
std::optional<std::string> generated_config(std::mt19937_64& random, std::string& described) {
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    std::string root, tables;
    described.clear();
    for (const Slot& slot : kSlots) {
        const std::size_t which = pick(slot.variants.size());
        described += std::to_string(which);
        std::string& part = slot.root ? root : tables;
        if (!part.empty() && !slot.root && *slot.variants[which] != '\0') part += "\n";
        part += slot.variants[which];
    }
    std::string text = root + (root.empty() || tables.empty() ? "" : "\n") + tables;
    if (!toml_edit::Document::parse(text)) return std::nullopt;
    if (pick(3) == 0) {
        std::string crlf;
        for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        text = crlf;
        described += " crlf";
    }
    if (pick(4) == 0) {
        text = "\xEF\xBB\xBF" + text;
        described += " bom";
    }
    if (pick(3) == 0) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        described += " no-final-newline";
    }
    return text;
}

// How a failing case's starting config.toml was shrunk: lines left out
// (numbered in the file as drawn, after any byte order mark), then CRLF
// made LF, the byte order mark dropped, a final line break added.
struct StartEdit {
    std::vector<int> dropped;
    bool lf = false;
    bool no_bom = false;
    bool final_newline = false;

    bool empty() const { return dropped.empty() && !lf && !no_bom && !final_newline; }
};

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        lines.emplace_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

std::string edited(std::string text, const StartEdit& edit) {
    if (edit.no_bom && text.starts_with(kBom)) text.erase(0, kBom.size());
    const std::vector<std::string> lines = lines_of(text);
    text.clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (std::find(edit.dropped.begin(), edit.dropped.end(), static_cast<int>(i)) == edit.dropped.end()) text += lines[i];
    }
    if (edit.lf) {
        std::string lf;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
        }
        text = lf;
    }
    if (edit.final_newline && !text.empty() && text.back() != '\n') text += '\n';
    return text;
}

// The starting config.toml shrunk while `fails` holds of it: the forms
// undone, then whole tables, then single lines left out, each kept out only
// when the file is still valid TOML and still fails.
StartEdit shrink_start(const std::string& text, const std::function<bool(const StartEdit&)>& fails) {
    StartEdit edit;
    const auto keep_if_failing = [&](StartEdit candidate) {
        if (!toml_edit::Document::parse(edited(text, candidate))) return;
        if (fails(candidate)) edit = std::move(candidate);
    };
    if (text.find("\r\n") != std::string::npos) keep_if_failing([&] { auto c = edit; c.lf = true; return c; }());
    if (text.starts_with(kBom)) keep_if_failing([&] { auto c = edit; c.no_bom = true; return c; }());
    if (!text.empty() && text.back() != '\n') keep_if_failing([&] { auto c = edit; c.final_newline = true; return c; }());

    // Numbered as edited() numbers them; a byte order mark holds no line break.
    const std::vector<std::string> lines = lines_of(text.starts_with(kBom) ? text.substr(kBom.size()) : text);
    const auto is_header = [&](std::size_t i) {
        const std::size_t first = lines[i].find_first_not_of(" \t");
        return first != std::string::npos && lines[i][first] == '[';
    };
    const auto dropped = [&](int i) { return std::find(edit.dropped.begin(), edit.dropped.end(), i) != edit.dropped.end(); };
    // Tables first: a header with every line up to the next one.
    for (std::size_t end = lines.size(); end > 0;) {
        std::size_t begin = end - 1;
        while (begin > 0 && !is_header(begin)) --begin;
        StartEdit candidate = edit;
        for (std::size_t i = begin; i < end; ++i) {
            if (!dropped(static_cast<int>(i))) candidate.dropped.push_back(static_cast<int>(i));
        }
        if (candidate.dropped.size() > edit.dropped.size() && is_header(begin)) keep_if_failing(candidate);
        end = begin;
    }
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (dropped(static_cast<int>(i))) continue;
        StartEdit candidate = edit;
        candidate.dropped.push_back(static_cast<int>(i));
        keep_if_failing(candidate);
    }
    std::sort(edit.dropped.begin(), edit.dropped.end());
    return edit;
}

// What apply must write, stated here apart from the engine's table so that
// a row missing there fails the check after apply.
struct Expected {
    toml_edit::Path table;
    const char* key;
    const char* fixed = nullptr;  // the value every apply writes there
};
const Expected kOwned[] = {
    {{}, "model_provider", "lumora"},
    {{}, "model_catalog_json"},
    {{}, "model"},
    {{}, "preferred_auth_method", "apikey"},
    {{"model_providers", "lumora"}, "name", "lumora"},
    {{"model_providers", "lumora"}, "base_url"},
    {{"model_providers", "lumora"}, "wire_api", "responses"},
    {{"model_providers", "lumora"}, "experimental_bearer_token"},
    {{"model_providers", "lumora"}, "requires_openai_auth", "false"},
    {{"model_providers", "lumora"}, "supports_websockets", "false"},
    {{"features"}, "skills", "true"},
};

std::optional<std::string> value_text(const toml_edit::Document& document, const Expected& owned) {
    const toml_edit::Item* item = document.get(owned.table, owned.key);
    if (item == nullptr) return std::nullopt;
    if (auto text = item->as_string()) return *text;
    if (auto flag = item->as_bool()) return *flag ? "true" : "false";
    return "<other>";
}

bool is_our_catalog(const std::optional<std::string>& value) {
    return value && (value->find("lumora.models.json") != std::string::npos ||
                     value->find("lumora-model-catalog.json") != std::string::npos);
}

std::vector<CodexCatalogModelInput> model_list(int which) {
    std::vector<CodexCatalogModelInput> models;
    for (int i = 0; i <= which; ++i) {
        models.push_back({"relay-" + std::to_string(which) + "-" + std::to_string(i), std::nullopt, std::nullopt, "text", i});
    }
    return models;
}

// How an operation is disturbed.
enum class Disturbance { none, failing_write, killed_before_write, killed_before_rename, killed_after_rename };

#ifdef _WIN32
constexpr bool kPosix = false;
#else
constexpr bool kPosix = true;
#endif

class Sequence {
public:
    // Each step draws from its own generator, so a sequence with some
    // steps left out still runs every other step as it ran: a failing
    // sequence shrinks by leaving steps out.
    Sequence(std::uint64_t seed, const fs::path& home, std::vector<int> skipped = {}, StartEdit start_edit = {})
        : random_(seed), seed_(seed), home_(home), skipped_(std::move(skipped)), start_edit_(std::move(start_edit)) {}

    int steps() const { return steps_; }

    // The starting config.toml the seed draws, before any shrinking.
    static std::optional<std::string> starting_config(std::uint64_t seed) {
        Sequence sequence(seed, {});
        return sequence.draw_start().config;
    }

    void run() {
        const Start start_drawn = draw_start();
        const StartingHome& start = *start_drawn.home;
        SCOPED_TRACE("starting home: " + start_drawn.described);
        fs::remove_all(home_);
        fs::remove_all(outside());
        fs::create_directories(home_);
        if (start.linked) {
            fs::create_directories(outside());
            fs::create_symlink("../outside/config", config_path());
            fs::create_symlink("../outside/auth", auth_path());
        }
        if (start_drawn.config) write_file(config_path(), edited(*start_drawn.config, start_edit_));
        if (start_drawn.auth) write_file(auth_path(), *start_drawn.auth);
        linked_ = start.linked;
        settle_user_files();
        steps_ = 4 + static_cast<int>(pick(12));
        // A fatal failure of an earlier run (the one being shrunk, a fixture)
        // must not stop this one; this run's own stop it.
        const bool fatal_before = ::testing::Test::HasFatalFailure();
        for (int step = 0; step < steps_ && (fatal_before || !::testing::Test::HasFatalFailure()); ++step) {
            if (std::find(skipped_.begin(), skipped_.end(), step) != skipped_.end()) continue;
            random_.seed(seed_ * 1000003u + static_cast<std::uint64_t>(step) + 1);
            log_ += "[" + std::to_string(step) + "] ";
            if (user_owned_) hand_home_to_user();  // what the user's own programs wrote is theirs
            act();
            owners_or_links(step);
        }
        // The last clear runs undisturbed.
        if (user_owned_) hand_home_to_user();
        const auto cleared = clear_codex_config();
        ASSERT_TRUE(cleared.ok()) << log_ << cleared.error();
        check_undo();
    }

private:
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

    struct Start {
        const StartingHome* home;
        std::optional<std::string> config;
        std::optional<std::string> auth;
        std::string described;
    };

    // The first draws of the seed: which home the sequence starts from.
    Start draw_start() {
        // The linked home comes last; Windows links need privileges a test lacks.
        const std::size_t homes = std::size(kHomes) - (kPosix ? 0 : 1);
        const std::size_t choice = pick(homes + 2);  // two in three of the others: generated shapes
        std::string described;
        std::optional<std::string> generated;
        if (choice >= homes) generated = generated_config(random_, described);
        Start start{&kHomes[choice >= homes ? 0 : choice], std::nullopt, std::nullopt, ""};
        if (generated) {
            start.config = generated;
            start.described = "generated shapes " + described;
            if (pick(2) == 0) start.auth = "{\n  \"OPENAI_API_KEY\": \"sk-hand\",\n  \"auth_mode\": \"apikey\"\n}\n";
        } else {
            start.config = start.home->config;
            start.auth = start.home->auth;
            start.described = start.home->name;
        }
        return start;
    }
    fs::path outside() const { return home_.parent_path() / "outside"; }
    fs::path config_path() const { return home_ / "config.toml"; }
    fs::path auth_path() const { return home_ / "auth.json"; }
    std::optional<std::string> read_if_exists(const fs::path& path) const {
        if (!fs::exists(path)) return std::nullopt;
        return read_file(path);
    }

    void act() {
        switch (pick(13)) {
            case 0:
            case 1: {
                const std::string key = kKeyPrefix + std::to_string(pick(3));
                const int models = static_cast<int>(pick(3));
                log_ += "apply " + key + " models " + std::to_string(models);
                disturbed([&] { return apply_codex_config(key, kRelay, model_list(models)).ok(); }, Kind::apply);
                break;
            }
            case 2:
                log_ += "install";
                disturbed([] { return install_codex_config().ok(); }, Kind::install);
                break;
            case 3:
                log_ += "clear";
                if (disturbed([] { return clear_codex_config().ok(); }, Kind::clear)) check_undo();
                break;
            // Only an apply that ran through, with nothing since, leaves the
            // home as it wrote it.
            case 4: last_apply_clean_ = false; edit_config("approval_policy", "\"never-" + std::to_string(step_++) + "\"", false); break;
            case 5: last_apply_clean_ = false; edit_config("model", "\"mine-" + std::to_string(step_++) + "\"", true); break;
            case 6: last_apply_clean_ = false; codex_edit(); break;
            case 7: last_apply_clean_ = false; login(); break;
            case 8: last_apply_clean_ = false; delete_our_table(); break;
            case 9: blank_or_cut_short(); break;
            case 10: lose_state(); break;
            case 11: write_state_as_an_older_build(); break;
            case 12: codex_toggles_a_feature(); break;
            default: break;
        }
        log_ += "\n";
    }

    // The user's doings beyond the files' text, drawn apart from the step's
    // other draws so that every fixture's steps replay as they were found:
    // config.toml or auth.json made a link into the user's dotfiles, or
    // (running as root) the home handed to a user, whose files must then
    // stay theirs through every run, killed or not.
    void owners_or_links(int step) {
#ifdef _WIN32
        (void)step;
#else
        std::mt19937_64 extra(seed_ * 7919u + static_cast<std::uint64_t>(step) + 17);
        const auto draw = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(extra); };
        if (draw(5) != 0) return;
        if (draw(2) == 0) {
            const fs::path file = draw(2) == 0 ? config_path() : auth_path();
            if (!fs::is_regular_file(fs::symlink_status(file))) return;
            const std::string name = "linked-" + file.filename().string();
            fs::create_directories(outside());
            fs::rename(file, outside() / name);
            fs::create_symlink("../outside/" + name, file);
            links_.push_back(file);
            log_ += " | user links " + file.filename().string() + " into dotfiles";
            if (user_owned_) hand_home_to_user();
        } else if (::geteuid() == 0 && !user_owned_) {
            log_ += " | home handed to a user";
            user_owned_ = true;
            hand_home_to_user();
        }
#endif
    }

#ifndef _WIN32
    static constexpr uid_t kUser = 65534;

    void hand_home_to_user() {
        for (const fs::path& folder : {home_, outside()}) {
            if (!fs::exists(folder)) continue;
            (void)::lchown(folder.c_str(), kUser, kUser);
            for (const auto& entry : fs::recursive_directory_iterator(folder)) (void)::lchown(entry.path().c_str(), kUser, kUser);
        }
    }
#else
    void hand_home_to_user() {}
#endif

    // In a home handed to a user everything stays the user's, whatever a
    // run as root wrote, created or left behind when killed.
    void check_owners() {
#ifndef _WIN32
        if (!user_owned_) return;
        for (const fs::path& folder : {home_, outside()}) {
            if (!fs::exists(folder)) continue;
            for (const auto& entry : fs::recursive_directory_iterator(folder)) {
                if (entry.path().filename().string().find(".tmp-") != std::string::npos) continue;
                struct stat info {};
                ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
                EXPECT_TRUE(info.st_uid == kUser && info.st_gid == kUser)
                    << log_ << "\n" << entry.path() << " is owned by " << info.st_uid << ":" << info.st_gid;
            }
        }
#endif
    }

    // Runs `operation` undisturbed, with a failing write, or in a child
    // process killed at a write; true when it ran undisturbed and succeeded.
    enum class Kind { apply, install, clear };

    template <class Operation>
    bool disturbed(Operation operation, Kind kind) {
        const bool applies = kind != Kind::clear;
        if (applies) recapture_if_users();
        const Disturbance how = static_cast<Disturbance>(pick(3) == 0 ? 0 : 1 + pick(kPosix ? 4 : 1));
        const int at = 1 + static_cast<int>(pick(14));
        bool succeeded = false;
        if (how == Disturbance::none) {
            succeeded = operation();
            log_ += succeeded ? " ok" : " failed";
            if (!succeeded && kind != Kind::install) ADD_FAILURE() << log_ << "\nan undisturbed operation failed";
            last_apply_clean_ = succeeded && kind != Kind::clear;
        } else if (how == Disturbance::failing_write) {
            int writes = 0;
            base::WriteFaults faults;
            faults.before_write = [&](const fs::path&) -> std::optional<std::string> {
                return ++writes == at ? std::optional<std::string>("No space left on device") : std::nullopt;
            };
            base::set_write_faults(&faults);
            succeeded = operation();
            base::set_write_faults(nullptr);
            log_ += " with write " + std::to_string(at) + " failing" + (succeeded ? " ok" : " failed");
        } else {
            kill_at(operation, how, at);
        }
        if (how != Disturbance::none) last_apply_clean_ = false;
        if (applies) note_apply_attempt();
        check_owners();
        return succeeded;
    }

    // Runs `operation` in a child process killed at its `at`-th write.
    template <class Operation>
    void kill_at(Operation operation, Disturbance how, int at) {
#ifdef _WIN32
        (void)operation;
        (void)how;
        (void)at;
#else
        const char* when = how == Disturbance::killed_before_write    ? " before writing "
                           : how == Disturbance::killed_before_rename ? " before renaming "
                                                                      : " after renaming ";
        log_ += std::string(" killed") + when + std::to_string(at);
        const pid_t child = ::fork();
        if (child == 0) {
            int writes = 0;
            base::WriteFaults faults;
            auto die_at = [&] {
                if (++writes == at) ::_exit(9);
            };
            if (how == Disturbance::killed_before_write) {
                faults.before_write = [&](const fs::path&) -> std::optional<std::string> { die_at(); return std::nullopt; };
            } else if (how == Disturbance::killed_before_rename) {
                faults.before_rename = [&]() -> std::optional<std::string> { die_at(); return std::nullopt; };
            } else {
                faults.after_rename = die_at;
            }
            base::set_write_faults(&faults);
            ::_exit(operation() ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
#endif
    }

    // After an apply or install, finished or not: if config.toml holds our
    // key, our values are in it; a user's edit it overwrote is gone.
    void note_apply_attempt() {
        const auto config = read_if_exists(config_path());
        if (!config || config->find(kKeyPrefix) == std::string::npos) return;
        auto parsed = toml_edit::Document::parse(*config);
        ASSERT_TRUE(parsed) << log_;
        for (const Expected& owned : kOwned) {
            EXPECT_TRUE(value_text(parsed.document(), owned).has_value()) << log_ << "\nmissing after apply: " << owned.key;
        }
        if (model_edit_ && value_text(parsed.document(), kOwned[2]) != model_edit_) {
            // Apply wrote over the user's choice of model; a backup taken
            // from that file (an empty slot) may keep it.
            overwritten_models_.push_back(*model_edit_);
            model_edit_.reset();
        }
    }

    // The user's own files as clear must give them back.
    void settle_user_files() {
        user_config_ = read_if_exists(config_path());
        // A blank file is no backup: gone or blank after a clear are both right.
        if (user_config_ && user_config_->find_first_not_of(" \t\r\n") == std::string::npos) user_config_.reset();
        user_auth_ = read_if_exists(auth_path());
        auth_edited_ = false;
        codex_tables_.clear();
        approval_policy_.reset();
        feature_edit_.reset();
        model_edit_.reset();
        table_deleted_ = false;
        overwritten_models_.clear();
        logged_in_.reset();
        read_user_values();
    }

    void read_user_values() {
        user_values_.assign(std::size(kOwned), std::nullopt);
        if (!user_config_) return;
        auto parsed = toml_edit::Document::parse(*user_config_);
        for (std::size_t i = 0; i < std::size(kOwned); ++i) user_values_[i] = value_text(parsed.document(), kOwned[i]);
    }

    // Before an apply the rule is: a file holding nothing of ours is the
    // user's and becomes what clear gives back.
    // Whether config.toml holds a value some apply wrote, where apply puts
    // it: a key, the endpoint or a model of ours, or once a state records an
    // apply, any fixed value of ours.
    bool holds_our_values(const std::string& config) const {
        if (config.find(kKeyPrefix) != std::string::npos || config.find(kRelay) != std::string::npos) return true;
        auto parsed = toml_edit::Document::parse(config);
        if (!parsed) return false;
        const bool recorded = fs::exists(home_ / "lumora-state.json");
        for (const Expected& owned : kOwned) {
            const auto now = value_text(parsed.document(), owned);
            if (!now) continue;
            if (owned.key == std::string("model") && now->starts_with("relay-")) return true;
            if (recorded && owned.fixed != nullptr && *now == owned.fixed) return true;
        }
        return false;
    }

    void recapture_if_users() {
        const auto config = read_if_exists(config_path());
        if (config && !holds_our_values(*config) && config->find_first_not_of(" \t\r\n") != std::string::npos) {
            user_config_ = config;
            codex_tables_.clear();
            approval_policy_.reset();
        feature_edit_.reset();
            model_edit_.reset();
            table_deleted_ = false;
            overwritten_models_.clear();
            read_user_values();
        }
        // A blank or broken auth.json never replaces a backup.
        const auto auth = read_if_exists(auth_path());
        const bool usable = auth && json::parse(*auth, nullptr, false).is_object();
        if (auth && auth->find(kKeyPrefix) == std::string::npos && (!user_auth_ || usable)) {
            user_auth_ = auth;
            auth_edited_ = false;
            logged_in_.reset();
        }
    }

    // Writing into a blank or missing config.toml starts a new file of the
    // user's: what it held before is not theirs to get back any more.
    void starting_afresh_if_blank() {
        const auto text = read_if_exists(config_path());
        if (text && text->find_first_not_of(" \t\r\n") != std::string::npos) return;
        user_config_.reset();
        read_user_values();
    }

    void edit_config(const char* key, const std::string& value, bool owned) {
        log_ += std::string("user sets ") + key + " = " + value;
        starting_afresh_if_blank();
        auto text = read_if_exists(config_path()).value_or("");
        auto parsed = toml_edit::Document::parse(text);
        ASSERT_TRUE(parsed) << log_;
        ASSERT_TRUE(parsed.document().set_value({}, key, value));
        write_file(config_path(), parsed.document().render());
        (owned ? model_edit_ : approval_policy_) = value.substr(1, value.size() - 2);
    }

    void codex_edit() {
        const std::string table = "[projects.\"/srv/later-" + std::to_string(step_++) + "\"]";
        log_ += "Codex trusts " + table;
        starting_afresh_if_blank();
        write_file(config_path(), read_if_exists(config_path()).value_or("") + "\n" + table + "\ntrust_level = \"trusted\"\n");
        codex_tables_.push_back(table);
    }

    // Codex turns a feature on or off where the table already is, in
    // whatever form it is written.
    void codex_toggles_a_feature() {
        const auto text = read_if_exists(config_path());
        if (!text) return;
        auto parsed = toml_edit::Document::parse(*text);
        if (!parsed || parsed.document().find_table({"features"}) == nullptr) return;
        const bool on = pick(2) == 0;
        if (!parsed.document().set_value({"features"}, "web_search", on ? "true" : "false")) return;
        log_ += std::string("Codex sets features.web_search = ") + (on ? "true" : "false");
        last_apply_clean_ = false;
        write_file(config_path(), parsed.document().render());
        feature_edit_ = on;
    }

    void login() {
        const std::string text =
            "{\n  \"auth_mode\": \"chatgpt\",\n  \"tokens\": {\"id\": " + std::to_string(step_++) + "}\n}\n";
        log_ += "codex login";
        write_file(auth_path(), text);
        auth_edited_ = true;
        logged_in_ = text;
    }

    bool applied_now() const {
        const auto config = read_if_exists(config_path());
        return last_apply_clean_ && config && config->find(kKeyPrefix) != std::string::npos;
    }

    void delete_our_table() {
        const auto config = read_if_exists(config_path());
        if (!config) return;
        auto parsed = toml_edit::Document::parse(*config);
        const toml_edit::Item* key = parsed ? parsed.document().get({"model_providers", "lumora"}, "experimental_bearer_token") : nullptr;
        if (key == nullptr || !key->as_string() || !key->as_string()->starts_with(kKeyPrefix)) return;  // not ours
        if (!parsed.document().remove({"model_providers"}, "lumora")) return;
        log_ += "user deletes [model_providers.lumora]";
        write_file(config_path(), parsed.document().render());
        table_deleted_ = true;  // the file's form may change; its values may not
    }

    // The user (or a crash of theirs) leaves config.toml blank or auth.json
    // blank, null or cut short; then an apply or a clear. What others had
    // changed in that file is gone; the backup must win.
    void blank_or_cut_short() {
        if (!applied_now()) return;
        // Blanked config.toml is tested where a backup of the user's must win.
        const bool config = pick(2) == 0 && user_config_;
        if (config) {
            log_ += "config.toml blanked";
            write_file(config_path(), pick(2) == 0 ? "" : "\n \n");
            codex_tables_.clear();
            approval_policy_.reset();
        feature_edit_.reset();
            model_edit_.reset();
            table_deleted_ = false;
            overwritten_models_.clear();
        } else {
            const std::string auth = read_file(auth_path());
            if (!user_auth_ || auth.find(kKeyPrefix) == std::string::npos) return;
            const char* const broken[] = {"", "null"};
            const std::size_t how = pick(3);
            log_ += "auth.json broken " + std::to_string(how);
            write_file(auth_path(), how < 2 ? std::string(broken[how]) : auth.substr(0, auth.size() / 2));
            logged_in_.reset();
            auth_edited_ = false;
        }
        if (pick(2) == 0) {
            log_ += ", apply";
            disturbed([&] { return apply_codex_config(kKeyPrefix + std::string("0"), kRelay, model_list(0)).ok(); },
                      Kind::apply);
        } else {
            log_ += ", clear";
            if (disturbed([] { return clear_codex_config().ok(); }, Kind::clear)) check_undo();
        }
    }

    // The state file is lost while applied; an apply may follow. Whatever
    // the user had before is beyond recall then, but nothing of ours may
    // come back at the clear.
    void lose_state() {
        if (!applied_now()) return;
        log_ += "state file lost";
        fs::remove(home_ / "lumora-state.json");
        if (pick(2) == 0) {
            log_ += ", apply";
            const bool ok = apply_codex_config(kKeyPrefix + std::string("1"), kRelay, model_list(1)).ok();
            EXPECT_TRUE(ok) << log_;
        }
        log_ += ", clear";
        const auto cleared = clear_codex_config();
        ASSERT_TRUE(cleared.ok()) << log_ << cleared.error();
        check_nothing_of_ours();
        settle_user_files();
    }

    // The state as an older build kept it: no members after `models`, and
    // an empty backup slot filled with the file as this system wrote it.
    void write_state_as_an_older_build() {
        if (!applied_now() || !fs::exists(home_ / "lumora-state.json")) return;
        log_ += "state rewritten as an older build";
        json state = json::parse(read_file(home_ / "lumora-state.json"));
        for (const char* member : {"appliedValues", "configBackupMode", "authBackupMode"}) state.erase(member);
        if (state["configBackup"].is_null()) state["configBackup"] = read_if_exists(config_path()).value_or("");
        if (state["authBackup"].is_null() && read_if_exists(auth_path())) state["authBackup"] = read_file(auth_path());
        if (state["configBackup"] == "") state["configBackup"] = nullptr;
        write_file(home_ / "lumora-state.json", state.dump(2));
        // An older build's state does not say which builds wrote its auth
        // backup; one byte for byte as our writer renders an API key login
        // counts as that build's output, even when the user wrote it.
        if (state["authBackup"].is_string() && user_auth_ == state["authBackup"].get<std::string>()) {
            const json backup = json::parse(*user_auth_, nullptr, false);
            if (backup.is_object() && backup.size() == 2 && backup.value("auth_mode", "") == "apikey" &&
                backup.contains("OPENAI_API_KEY") && backup.dump(2) + "\n" == *user_auth_) {
                user_auth_.reset();
            }
        }
    }

    void check_nothing_of_ours() {
        SCOPED_TRACE(log_);
        for (const fs::path& folder : {home_, outside()}) {
            if (!fs::exists(folder)) continue;
            for (const auto& entry : fs::recursive_directory_iterator(folder)) {
                const std::string name = entry.path().filename().string();
                EXPECT_EQ(name.find(".tmp-"), std::string::npos) << entry.path();
                // Codex's own auth.json.lock may stay after a kill, as after Codex's.
                EXPECT_TRUE(name != "lumora-state.json" && name != "lumora.models.json" && name != "gpt-image2" &&
                            name != "lumora-state.json.lock")
                    << name;
                if (entry.is_regular_file()) {
                    EXPECT_EQ(read_file(entry.path()).find(kKeyPrefix), std::string::npos) << entry.path();
                }
            }
        }
        if (linked_) {
            EXPECT_TRUE(fs::is_symlink(config_path()) && fs::is_symlink(auth_path())) << "a link was replaced";
        }
        for (const fs::path& link : links_) EXPECT_TRUE(fs::is_symlink(link)) << link << " was replaced";
        check_owners();
    }

    void check_undo() {
        SCOPED_TRACE(log_);
        check_nothing_of_ours();
        check_config();
        check_auth();
        settle_user_files();
    }

    void check_config() {
        const auto config = read_if_exists(config_path());
        // What others changed in config.toml that is still there.
        const bool edited = !codex_tables_.empty() || approval_policy_ || model_edit_ || table_deleted_ ||
                            !overwritten_models_.empty() || feature_edit_;
        if (!edited) {
            if (!user_config_) {
                // Gone, or left blank (a blank file, or a link's emptied target).
                EXPECT_TRUE(!config || config->find_first_not_of(" \t\r\n") == std::string::npos) << *config;
            } else {
                ASSERT_TRUE(config.has_value());
                EXPECT_EQ(*config, without_our_catalog_line(*user_config_));
            }
            return;
        }
        if (!config) {
            // Gone: only right when nothing of the user's was in it.
            EXPECT_TRUE(codex_tables_.empty() && !approval_policy_ && !model_edit_ && !user_config_);
            return;
        }
        auto parsed = toml_edit::Document::parse(*config);
        ASSERT_TRUE(parsed) << *config;
        for (std::size_t i = 0; i < std::size(kOwned); ++i) {
            const auto now = value_text(parsed.document(), kOwned[i]);
            if (kOwned[i].key == std::string("model_catalog_json")) {
                EXPECT_FALSE(is_our_catalog(now)) << *config;
                continue;
            }
            if (i == 2 && model_edit_) {
                EXPECT_EQ(now, model_edit_) << *config;
                continue;
            }
            if (i == 2 && now && std::find(overwritten_models_.begin(), overwritten_models_.end(), *now) !=
                                     overwritten_models_.end()) {
                continue;
            }
            EXPECT_EQ(now, user_values_[i]) << kOwned[i].key << "\n" << *config;
        }
        for (const std::string& table : codex_tables_) EXPECT_NE(config->find(table), std::string::npos) << table << "\n" << *config;
        // The user's comment after an owned key comes back with its value.
        if (user_config_ && user_config_->find("\"openai\"  # chosen by hand") != std::string::npos) {
            EXPECT_NE(config->find("model_provider = \"openai\"  # chosen by hand\n"), std::string::npos) << *config;
        }
        if (approval_policy_) {
            EXPECT_EQ(parsed.document().root().get("approval_policy")->as_string(), approval_policy_) << *config;
        }
        if (feature_edit_) {
            const toml_edit::Item* web_search = parsed.document().get({"features"}, "web_search");
            EXPECT_TRUE(web_search != nullptr && web_search->as_bool() == feature_edit_) << *config;
        }
    }

    void check_auth() {
        const auto auth = read_if_exists(auth_path());
        const std::optional<std::string>& expected = logged_in_ ? logged_in_ : user_auth_;
        if (!expected) {
            EXPECT_TRUE(!auth || (linked_ && auth->empty())) << *auth;
            return;
        }
        ASSERT_TRUE(auth.has_value());
        if (!auth_edited_ || logged_in_ == user_auth_) {
            EXPECT_EQ(*auth, *expected);
        } else {
            EXPECT_EQ(json::parse(*auth), json::parse(*expected)) << *auth;
        }
    }

    static std::string without_our_catalog_line(const std::string& text) {
        std::string out;
        std::size_t begin = 0;
        while (begin < text.size()) {
            std::size_t end = text.find('\n', begin);
            end = end == std::string::npos ? text.size() : end + 1;
            const std::string line = text.substr(begin, end - begin);
            if (!(line.starts_with("model_catalog_json") && is_our_catalog(line))) out += line;
            begin = end;
        }
        return out;
    }

    std::mt19937_64 random_;
    std::uint64_t seed_;
    fs::path home_;
    std::vector<int> skipped_;
    StartEdit start_edit_;
    int steps_ = 0;
    std::optional<bool> feature_edit_;  // Codex's latest value of features.web_search, while it stands
    std::string log_;
    int step_ = 0;
    std::optional<std::string> user_config_;
    std::optional<std::string> user_auth_;
    std::vector<std::optional<std::string>> user_values_;
    std::vector<std::string> codex_tables_;               // trust entries Codex added
    std::optional<std::string> approval_policy_;          // the user's latest value of a key not ours
    std::optional<std::string> model_edit_;               // the user's choice of `model`, while it stands
    std::optional<std::string> logged_in_;                // auth.json of the latest login
    bool auth_edited_ = false;
    bool linked_ = false;
    std::vector<fs::path> links_;  // files the user made links since the start
    bool user_owned_ = false;      // the home was handed to a user
    bool table_deleted_ = false;  // the user deleted our provider table since
    std::vector<std::string> overwritten_models_;  // choices of the user's that apply wrote over
    bool last_apply_clean_ = false;  // the last operation was an apply or install that ran through
};

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

// A failing case as a fixture line: "seed skipped-step... [; start-edit]",
// the start edit as the dropped line numbers and the words lf, nobom and
// newline.
struct Case {
    std::uint64_t seed = 0;
    std::vector<int> skipped;
    StartEdit start;
};

std::string fixture_line(const Case& c) {
    std::string line = std::to_string(c.seed);
    for (int step : c.skipped) line += " " + std::to_string(step);
    if (c.start.empty()) return line;
    line += " ;";
    for (int dropped : c.start.dropped) line += " " + std::to_string(dropped);
    if (c.start.lf) line += " lf";
    if (c.start.no_bom) line += " nobom";
    if (c.start.final_newline) line += " newline";
    return line;
}

std::optional<Case> parse_fixture_line(const std::string& line) {
    std::istringstream fields(line);
    Case c;
    if (!(fields >> c.seed)) return std::nullopt;
    bool start = false;
    for (std::string word; fields >> word;) {
        if (word == ";") start = true;
        else if (word == "lf") c.start.lf = true;
        else if (word == "nobom") c.start.no_bom = true;
        else if (word == "newline") c.start.final_newline = true;
        else if (word.find_first_not_of("0123456789") == std::string::npos) (start ? c.start.dropped : c.skipped).push_back(std::stoi(word));
        else return std::nullopt;
    }
    return c;
}

// Whether the case fails, its failures kept from the test's record.
bool fails(const Case& c, const fs::path& home, int* steps = nullptr) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        Sequence sequence(c.seed, home, c.skipped, c.start);
        sequence.run();
        if (steps != nullptr) *steps = sequence.steps();
    }
    return results.size() > 0;
}

// A failing sequence shrunk to a minimal one: each step left out in turn
// while it still fails, then its starting config.toml shrunk the same way.
// The result is one fixture line.
std::string shrunk(std::uint64_t seed, const fs::path& home) {
    Case c{seed, {}, {}};
    int steps = 0;
    fails(c, home, &steps);
    for (int step = steps - 1; step >= 0; --step) {
        c.skipped.push_back(step);
        if (!fails(c, home)) c.skipped.pop_back();
    }
    std::sort(c.skipped.begin(), c.skipped.end());
    if (const auto config = Sequence::starting_config(seed)) {
        c.start = shrink_start(*config, [&](const StartEdit& edit) {
            Case candidate = c;
            candidate.start = edit;
            return fails(candidate, home);
        });
    }
    return fixture_line(c);
}

// The fixtures: failing sequences found earlier, shrunk, one per line.
// Each must stay fixed.
std::vector<Case> fixtures() {
    std::vector<Case> found;
    std::ifstream in(fs::path(LUMORA_TEST_DATA_DIR) / "sequence_fixtures.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.front() == '#') continue;
        const auto parsed = parse_fixture_line(line);
        EXPECT_TRUE(parsed.has_value()) << line;
        if (parsed) found.push_back(*parsed);
    }
    return found;
}

// The shrinker leaves of a starting file only what the failure needs, and
// the line it gives reads back as the same case.
TEST(ApplyClearSequences, AFailingStartShrinksToTheLinesItNeeds) {
    const std::string text =
        "\xEF\xBB\xBF# mine\r\nmodel = \"o3\"\r\n\r\n[features]\r\nweb_search = true\r\nskills = false\r\n\r\n"
        "[projects.\"/x\"]\r\ntrust_level = \"trusted\"";
    const auto web_search_on = [&](const StartEdit& edit) {
        auto parsed = toml_edit::Document::parse(edited(text, edit));
        const toml_edit::Item* item = parsed ? parsed.document().get({"features"}, "web_search") : nullptr;
        return item != nullptr && item->as_bool() == true;
    };
    const StartEdit edit = shrink_start(text, web_search_on);
    EXPECT_EQ(edited(text, edit), "[features]\nweb_search = true\n");

    const Case c{42, {0, 3}, edit};
    const auto read_back = parse_fixture_line(fixture_line(c));
    ASSERT_TRUE(read_back.has_value()) << fixture_line(c);
    EXPECT_EQ(fixture_line(*read_back), fixture_line(c));
    EXPECT_EQ(edited(text, read_back->start), "[features]\nweb_search = true\n");
    EXPECT_FALSE(parse_fixture_line("42 0 ; 1 crlf").has_value());
}

TEST(ApplyClearSequences, EveryClearUndoesWhatApplyDidAndKeepsWhatOthersDid) {
    TempDir dir;
    const fs::path home = dir / "codex";
    ScopedEnv env("CODEX_HOME", home.string());
    for (const Case& c : fixtures()) {
        SCOPED_TRACE("fixture " + fixture_line(c));
        Sequence(c.seed, home, c.skipped, c.start).run();
    }
    const std::uint64_t base = env_number("LUMORA_SEQUENCE_SEED", std::random_device{}());
    const std::uint64_t runs = env_number("LUMORA_SEQUENCE_RUNS", 40);
    // CI's bound on a busy machine or a sanitizer build: no new sequence
    // starts once the budget is spent.
    const auto budget = std::chrono::seconds(env_number("LUMORA_SEQUENCE_SECONDS", 40));
    const auto started = std::chrono::steady_clock::now();
    std::uint64_t ran = 0;
    for (std::uint64_t i = 0; i < runs && !::testing::Test::HasFailure() &&
                              std::chrono::steady_clock::now() - started < budget;
         ++i, ++ran) {
        const std::uint64_t seed = base + i;
        {
            SCOPED_TRACE("replay with LUMORA_SEQUENCE_SEED=" + std::to_string(seed) + " LUMORA_SEQUENCE_RUNS=1");
            Sequence(seed, home).run();
        }
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "shrunk to the fixture line \"" << shrunk(seed, home)
                          << "\": add it to tests/codex_config/data/sequence_fixtures.txt";
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%llu sequences in %.1f s (%.0f per minute)\n", static_cast<unsigned long long>(ran), seconds,
                seconds > 0 ? ran * 60.0 / seconds : 0.0);
}

}  // namespace
}  // namespace lumora::codex_config
