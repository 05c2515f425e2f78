// The check from start to verdict: find Codex, copy the home, point our
// provider at the loopback relay, run one turn, judge the request.
#include <chrono>
#include <fstream>
#include <sstream>

#include "codex_check/platform.hpp"
#include "codex_check/codex_check.hpp"
#include "codex_check/loopback_relay.hpp"
#include "codex_config/codex_home.hpp"
#include "codex_config/codex_paths.hpp"
#include "codex_config/config_toml.hpp"
#include "codex_config/install_state.hpp"
#include "toml_edit/value_text.hpp"

namespace lumora::codex_check {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace engine = codex_config;

// Once the request is in, Codex has this long to finish its turn on its own.
constexpr auto kGraceAfterRequest = std::chrono::seconds(5);
// The version run stops at this limit or at the overall deadline, whichever comes first.
constexpr auto kVersionLimit = std::chrono::seconds(10);
constexpr const char* kPrompt = "Reply with OK.";

// A private temporary folder, removed with everything in it.
class TempFolder {
public:
    // make_private_folder gives an empty path on failure, which check_codex tests before using the
    // folder.
    TempFolder() : path_(make_private_folder("codex-check-")) {}
    // Removes the temporary home, including its copy of the key, whenever check_codex returns;
    // errors are ignored.
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    // Copying is deleted so that only one object ever removes the folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The path of a URL ("/api/codex/v1" of "https://host/api/codex/v1").
std::string url_path(const std::string& url) {
    const auto scheme = url.find("://");
    const auto slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return slash == std::string::npos ? std::string() : url.substr(slash);
}

// Trailing newlines, carriage returns and spaces are trimmed first, so "a\nerror: x\r\n" gives
// "error: x".
std::string last_line(const std::string& output) {
    std::string text = output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    const auto cut = text.rfind('\n');
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

// The files Codex reads at the top of its home (not its sessions or logs).
Status copy_home(const fs::path& from, const fs::path& to) {
    // Only regular files at the top of the home are copied; subfolders are skipped. Existing
    // copies are overwritten.
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) return fail("创建临时 Codex 目录失败: " + ec.message());
    for (const auto& entry : fs::directory_iterator(from, ec)) {
        if (!entry.is_regular_file(ec)) continue;  // follows links, as Codex does
        fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing, ec);
        if (ec) return fail("复制 " + entry.path().string() + " 失败: " + ec.message());
    }
    // Reached when the folder could not be opened or listed; the loop body then does not run or
    // stops early.
    if (ec) return fail("读取 " + from.string() + " 失败: " + ec.message());
    return {};
}

// Rewrites only the provider's base_url in the copied config and renders the whole document back
// in place.
Status point_provider_at(const fs::path& config_path, const std::string& base_url) {
    auto document = engine::read_config_toml(config_path);
    if (!document) return std::move(document).take_error();
    // An empty document is reported the same way as a missing provider table.
    if (!*document) return fail("config.toml 中没有 " + std::string(engine::kProviderId) + " 提供方");
    engine::ConfigDocument& config = **document;
    if (!config.set_value({engine::kProvidersTable, engine::kProviderId}, "base_url", toml_edit::quote(base_url))) {
        return fail("config.toml 中没有 " + std::string(engine::kProviderId) + " 提供方");
    }
    // trunc replaces the old contents with the rendered document.
    std::ofstream out(config_path, std::ios::binary | std::ios::trunc);
    out << config.render();
    if (!out) return fail("写入临时 config.toml 失败");
    return {};
}

}  // namespace

// Hard failures are returned as errors only until the report exists; after that, every outcome
// goes into the report, whose verdict stays failed unless the request passes.
Result<CheckReport> check_codex(const CheckSettings& settings) {
    const auto started = Clock::now();
    // One deadline, fixed at the start, bounds both runs of Codex.
    const auto deadline = started + settings.time_limit;
    auto home = engine::resolve_codex_home();
    if (!home) return std::move(home).take_error();
    auto state = engine::load_install_state(*home);
    if (!state) return std::move(state).take_error();
    if (!*state || !(*state)->applied) return fail("Codex 配置未写入，没有可检查的内容");
    const engine::InstallState& applied = **state;

    CheckReport report;
    // With no Codex found, the check returns before any temporary folder or relay is created.
    const fs::path codex = find_codex();
    if (codex.empty()) {
        report.verdict = Verdict::no_codex;
        report.message = kNoCodexMessage;
        return report;
    }
    report.codex = codex.string();

    TempFolder temp;
    if (temp.path().empty()) return fail("创建临时目录失败");
    const fs::path temp_home = temp.path() / "home";
    const fs::path work = temp.path() / "work";
    std::error_code ec;
    // Errors are ignored here; work is only the working folder for both runs.
    fs::create_directories(work, ec);

    // The version run gets no extra environment and stops only on a stop request or its time
    // limit.
    const RunOutcome version_run = run_bounded({codex.string(), "--version"}, {}, work,
                                               std::min(deadline, Clock::now() + kVersionLimit),
                                               [&] { return settings.stop.stop_requested(); });
    report.version = version_from_output(version_run.output).value_or("");
    // An unknown version puts a placeholder into the report's prefix instead of an empty string.
    const std::string who = "Codex " + (report.version.empty() ? std::string("（版本未知）") : report.version) + " ";

    if (auto copied = copy_home(*home, temp_home); !copied) return std::move(copied).take_error();
    LoopbackRelay relay;
    // Port 0 means the relay could not bind.
    if (relay.port() == 0) return fail("无法在 127.0.0.1 上监听");
    const std::string base_path = url_path(applied.base_url);
    if (auto pointed = point_provider_at(temp_home / engine::kConfigTomlName,
                                         "http://127.0.0.1:" + std::to_string(relay.port()) + base_path);
        !pointed) {
        return std::move(pointed).take_error();
    }

    Expectation expected{applied.api_key, base_path + "/responses", {}};
    for (const auto& model : applied.models) expected.models.push_back(model.slug);
    // With no models in the install state, the fallback model is the one expected.
    if (expected.models.empty()) expected.models.push_back(engine::kFallbackModel);

    // CODEX_HOME points Codex at the copied home, so the real home is only read. The run ends on a
    // stop request or five seconds after the first request reaches the relay.
    const RunOutcome turn = run_bounded(
        {codex.string(), "exec", "--skip-git-repo-check", kPrompt}, {{"CODEX_HOME", temp_home.string()}}, work,
        deadline, [&] {
            if (settings.stop.stop_requested()) return true;
            const auto at = relay.first_request_at();
            return at && Clock::now() >= *at + kGraceAfterRequest;
        });

    // The message is chosen in this order: Codex did not start, sent no request (timed out or
    // exited on its own), sent a wrong request, or passed.
    const auto request = relay.first_request();
    if (!turn.started) {
        report.message = who + "无法启动: " + codex.string();
    } else if (!request) {
        // The message names the configured limit, not the time actually spent.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(settings.time_limit).count();
        report.message = turn.ended_by_us
                             ? who + "在 " + std::to_string(seconds) + " 秒内未发出请求"
                             : who + "未发出请求就退出了（退出码 " + std::to_string(turn.exit_code) + "）";
        // The last output line is appended only when Codex exited by itself, as it may say why.
        if (!turn.ended_by_us && !last_line(turn.output).empty()) report.message += ": " + last_line(turn.output);
    } else if (auto problem = request_problem(*request, expected)) {
        report.message = who + *problem;
    } else {
        report.verdict = Verdict::passed;
        report.message = who + "可用：请求带有 API Key，发往 " + expected.endpoint_path + "，模型 " +
                         nlohmann::json::parse(request->body)["model"].get<std::string>();
    }
    return report;
}

}  // namespace lumora::codex_check
