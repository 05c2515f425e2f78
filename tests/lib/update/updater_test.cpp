// The updater against the stand-in's update route over loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "lib/update/http_client.hpp"

#include "lib/update/update.hpp"
#include "support/unprivileged.hpp"
#include "update/support/test_support.hpp"

namespace lumora::update {
namespace {

namespace fs = std::filesystem;
using testing::MinisignKey;
using testing::read_file;
using testing::run_command;
using testing::shell_quote;
using testing::StandIn;
using testing::TempDir;
using testing::write_file;

constexpr const char* old_program = "#!/bin/sh\necho \"Lumora 0.1.5\"\n";

class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(stand_in.started()) << stand_in.error();
        program = dir.path() / "app" / "lumora";
        fs::create_directory(dir.path() / "app");
        write_file(program, old_program);
        fs::permissions(program, fs::perms(0755));
    }

    UpdaterConfig config(std::string pubkey) const {
        return {std::move(pubkey), "0.1.5", "linux", "x86_64", program, "Lumora/0.1.5"};
    }

    std::string run_program() const { return run_command(shell_quote(program.string())).output; }

    std::size_t files_in_app() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(program.parent_path()), fs::directory_iterator()));
    }

    StandIn stand_in;
    TempDir dir;
    fs::path program;
};

TEST_F(UpdaterTest, OffersANewerVersionWithItsMetadata) {
    Updater updater(config(stand_in.public_key()));
    // Spaces and trailing slashes around the base are dropped. (Appended, not
    // " " + text: GCC 12 at -O3 misreads that as an overlapping copy.)
    const auto result = updater.check(std::string(" ").append(stand_in.base_url("newer")).append("// "), "main");
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_TRUE(result->has_value());
    const UpdateMetadata& m = **result;
    EXPECT_GT(m.rid, 0);
    EXPECT_EQ(m.current_version, "0.1.5");
    EXPECT_EQ(m.version, "0.2.0");
    EXPECT_EQ(m.date, "2026-01-02T03:04:05Z");
    EXPECT_EQ(m.body, "修复了若干问题，并改进了用量面板。");
    // The whole manifest, including the entry keyed by target and arch,
    // which shows the placeholders were filled.
    EXPECT_EQ(m.raw_json["version"], "0.2.0");
    EXPECT_TRUE(m.raw_json["platforms"].contains("linux-x86_64"));
    const auto json = to_json(m);
    EXPECT_EQ(json["rawJson"]["platforms"]["linux-x86_64"]["url"],
              "http://127.0.0.1:" + stand_in.base_url("").substr(17) + "/downloads/newer/linux-x86_64");
}

TEST_F(UpdaterTest, AnswersNullWhenNothingNewerIsOffered) {
    Updater updater(config(stand_in.public_key()));
    for (const char* scenario : {"same", "older", "none", "older-prerelease"}) {
        const auto result = updater.check(stand_in.base_url(scenario), "main");
        ASSERT_TRUE(result.ok()) << scenario << ": " << result.error();
        EXPECT_FALSE(result->has_value()) << scenario;
    }
}

TEST_F(UpdaterTest, OffersOtherManifestShapes) {
    struct Case {
        const char* scenario;
        const char* version;
        bool has_body;
        const char* raw_key;  // a manifest field the page reads, passed through
    };
    const Case cases[] = {
        {"prerelease", "0.2.0-beta.1", true, "version"},
        {"top-level", "0.2.0", true, "url"},
        {"other-platform", "0.2.0", true, "url"},
        {"no-notes", "0.2.0", false, "version"},
        {"forced", "0.2.0", true, "forceUpdate"},
        {"forced-snake", "0.2.0", true, "force_update"},
        {"forced-both", "0.2.0", true, "force_update"},
    };
    Updater updater(config(stand_in.public_key()));
    for (const Case& c : cases) {
        const auto result = updater.check(stand_in.base_url(c.scenario), "main");
        ASSERT_TRUE(result.ok()) << c.scenario << ": " << result.error();
        ASSERT_TRUE(result->has_value()) << c.scenario;
        EXPECT_EQ((*result)->version, c.version) << c.scenario;
        EXPECT_EQ((*result)->body.has_value(), c.has_body) << c.scenario;
        EXPECT_TRUE((*result)->raw_json.contains(c.raw_key)) << c.scenario;
    }
    const auto both = updater.check(stand_in.base_url("forced-both"), "main");
    ASSERT_TRUE(both.ok() && both->has_value());
    EXPECT_EQ((*both)->raw_json["forceUpdate"], false);
    EXPECT_EQ((*both)->raw_json["force_update"], true);
}

int closed_loopback_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

TEST_F(UpdaterTest, FailedChecksAnswerAClearText) {
    const std::string port_free = "http://127.0.0.1:" + std::to_string(closed_loopback_port());
    struct Case {
        std::string api_base;
        std::string message;  // the whole text, or its start when `prefix`
        bool prefix;
    };
    const Case cases[] = {
        {"  ", "api_base 为空", false},
        {"///", "api_base 为空", false},
        {"https://exa mple.com", "更新端点无效: Bad hostname", false},
        {"relay.example.com", "更新端点无效: ", true},
        // Refused before anything is sent: plain HTTP to a remote host.
        {"http://relay.example.com", "检查更新失败: 更新地址必须使用 HTTPS: http://relay.example.com/api/codex/desktop/update/linux/x86_64/0.1.5", false},
        {port_free, "检查更新失败: 网络错误: ", true},
        {stand_in.base_url("server-error"), "检查更新失败: 服务返回 HTTP 500", false},
        {stand_in.base_url("not-json"), "更新清单无效: 不是 JSON", false},
        {stand_in.base_url("bad-date"), "更新清单无效: 发布时间 \"next tuesday\" 不是 RFC 3339 日期时间", false},
        {stand_in.base_url("missing-signature"), "更新清单无效: platforms.linux-x86_64 缺少 signature", false},
        {stand_in.base_url("missing-url"), "更新清单无效: platforms.linux-x86_64 缺少 url", false},
        {stand_in.base_url("bad-version"), "更新清单无效: 版本号 \"latest\" 不是语义化版本", false},
        {stand_in.base_url("plain-http"), "更新清单无效: 更新地址必须使用 HTTPS: http://updates.example.com/linux-x86_64", false},
    };
    Updater updater(config(stand_in.public_key()));
    for (const Case& c : cases) {
        const auto result = updater.check(c.api_base, "main");
        ASSERT_FALSE(result.ok()) << c.api_base;
        if (c.prefix) {
            EXPECT_EQ(result.error().rfind(c.message, 0), 0u) << result.error();
            EXPECT_GT(result.error().size(), c.message.size()) << "no detail: " << result.error();
        } else {
            EXPECT_EQ(result.error(), c.message) << c.api_base;
        }
    }
}

TEST_F(UpdaterTest, InstallsTheVerifiedUpdateOverTheProgramWhichThenRuns) {
    ASSERT_EQ(run_program(), "Lumora 0.1.5\n");
    Updater updater(config(stand_in.public_key()));
    for (const char* scenario : {"newer", "legacy", "redirect", "top-level"}) {
        write_file(program, old_program);
        const auto check = updater.check(stand_in.base_url(scenario), "main");
        ASSERT_TRUE(check.ok() && check->has_value()) << scenario;
        const auto installed = updater.download_and_install("main", (*check)->rid);
        ASSERT_TRUE(installed.ok()) << scenario << ": " << installed.error();
        EXPECT_EQ(run_program(), "Lumora 0.2.0\n") << scenario;
        EXPECT_EQ(fs::status(program).permissions(), fs::perms(0755));
        EXPECT_EQ(files_in_app(), 1u);
        // Installed updates are no longer pending.
        EXPECT_EQ(updater.download_and_install("main", (*check)->rid).error(),
                  "没有待安装的更新 (rid " + std::to_string((*check)->rid) + ")");
    }
}

TEST_F(UpdaterTest, RefusesBadSignaturesAndReplacesNothing) {
    TempDir keys;
    const MinisignKey own_key(keys.path() / "own");
    struct Case {
        const char* scenario;
        std::string pubkey;
        std::string reason;
    };
    const Case cases[] = {
        {"tampered", stand_in.public_key(), "签名与文件内容不符"},
        {"other-file", stand_in.public_key(), "签名与文件内容不符"},
        {"wrong-key", stand_in.public_key(), "签名不是由受信任的密钥生成的"},
        // The app trusts another key than the one that signed the update.
        {"newer", own_key.pubkey_base64(), "签名不是由受信任的密钥生成的"},
    };
    for (const Case& c : cases) {
        Updater updater(config(c.pubkey));
        const auto check = updater.check(stand_in.base_url(c.scenario), "main");
        ASSERT_TRUE(check.ok() && check->has_value()) << c.scenario;
        const auto installed = updater.download_and_install("main", (*check)->rid);
        ASSERT_FALSE(installed.ok()) << c.scenario;
        EXPECT_EQ(installed.error(), "更新签名校验失败，未安装: " + c.reason) << c.scenario;
        EXPECT_EQ(read_file(program), old_program) << c.scenario;
        EXPECT_EQ(files_in_app(), 1u) << c.scenario;
        // Still pending: the page may try again.
        EXPECT_EQ(updater.download_and_install("main", (*check)->rid).error(), installed.error());
    }
}

// An update this install could not take is not offered, and the log says
// why: a build without a signing key, a program file the user cannot
// replace (a packaged install; checked as "nobody" when the tests run as root).
TEST_F(UpdaterTest, OffersNothingThisInstallCouldNotTake) {
    const fs::path locked = dir.path() / "usr-bin";
    fs::create_directory(locked);
    write_file(locked / "lumora", old_program);
    fs::permissions(locked, fs::perms(0555));
    fs::permissions(dir.path(), fs::perms(0755));
    lumora::testing::give_to_child_user(program.parent_path());
    struct Case {
        const char* name;
        std::string pubkey;
        fs::path program;
        std::string log;
    };
    const Case cases[] = {
        {"no signing key", "", program, "不提供更新: 未配置更新签名公钥"},
        {"program in a folder the user cannot write", stand_in.public_key(), locked / "lumora",
         "不提供更新: 程序所在目录不可写，无法安装更新: " + locked.string() + " (Permission denied)"},
        {"program not found", stand_in.public_key(), dir.path() / "gone", "不提供更新: 找不到要更新的程序 "},
        {"no program path", stand_in.public_key(), fs::path(), "不提供更新: 未设置要更新的程序路径"},
    };
    for (const Case& c : cases) {
        const std::string outcome = lumora::testing::run_unprivileged([&] {
            std::string log;
            UpdaterConfig updater_config = config(c.pubkey);
            updater_config.install_target = c.program;
            Updater updater(updater_config, [&](const std::string& line) { log += line + "\n"; });
            const auto result = updater.check(stand_in.base_url("newer"), "main");
            if (!result.ok()) return "error: " + result.error();
            return std::string(result->has_value() ? "offered\n" : "null\n") + log;
        });
        EXPECT_EQ(outcome.rfind("null\n" + c.log, 0), 0u) << c.name << ": " << outcome;
    }
    // The same updater offers it where the program can be replaced.
    const auto offered = lumora::testing::run_unprivileged([&] {
        Updater updater(config(stand_in.public_key()), [](const std::string&) {});
        const auto result = updater.check(stand_in.base_url("newer"), "main");
        return std::string(result.ok() && result->has_value() ? "offered" : "not offered");
    });
    EXPECT_EQ(offered, "offered");
}

TEST_F(UpdaterTest, FailedDownloadReplacesNothing) {
    Updater updater(config(stand_in.public_key()));
    const auto check = updater.check(stand_in.base_url("download-missing"), "main");
    // download-missing offers the update; its download answers 404.
    ASSERT_TRUE(check.ok()) << check.error();
    ASSERT_TRUE(check->has_value());
    EXPECT_EQ(updater.download_and_install("main", (*check)->rid).error(), "下载更新失败: 服务返回 HTTP 404");
    EXPECT_EQ(read_file(program), old_program);
}

TEST_F(UpdaterTest, PendingUpdatesBelongToThePageThatAsked) {
    Updater updater(config(stand_in.public_key()));
    const auto check = updater.check(stand_in.base_url("newer"), "main");
    ASSERT_TRUE(check.ok() && check->has_value());
    const std::int64_t rid = (*check)->rid;
    const std::string missing = "没有待安装的更新 (rid " + std::to_string(rid) + ")";
    EXPECT_EQ(updater.download_and_install("tray-panel", rid).error(), missing);
    EXPECT_EQ(updater.download_and_install("main", rid + 1000).error(),
              "没有待安装的更新 (rid " + std::to_string(rid + 1000) + ")");
    updater.forget_page("main");
    EXPECT_EQ(updater.download_and_install("main", rid).error(), missing);
    EXPECT_EQ(read_file(program), old_program);
}

TEST_F(UpdaterTest, ChecksRunConcurrentlyWithAnInstall) {
    Updater updater(config(stand_in.public_key()));
    const auto first = updater.check(stand_in.base_url("newer"), "main");
    ASSERT_TRUE(first.ok() && first->has_value());
    std::vector<std::int64_t> rids(4, 0);
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < rids.size(); ++i) {
        workers.emplace_back([&, i] {
            const auto r = updater.check(stand_in.base_url("forced"), "main");
            if (r.ok() && r->has_value()) rids[i] = (*r)->rid;
        });
    }
    const auto installed = updater.download_and_install("main", (*first)->rid);
    for (auto& w : workers) w.join();
    EXPECT_TRUE(installed.ok()) << installed.error();
    std::sort(rids.begin(), rids.end());
    EXPECT_GT(rids.front(), (*first)->rid);
    EXPECT_EQ(std::unique(rids.begin(), rids.end()), rids.end());
    EXPECT_EQ(run_program(), "Lumora 0.2.0\n");
}

// Accepts connections (the kernel completes the handshake) and never answers.
class BlackHole {
public:
    BlackHole() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(socket_, 8);
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~BlackHole() { ::close(socket_); }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int socket_;
    int port_ = 0;
};

TEST_F(UpdaterTest, AbortEndsAWaitingCheckAtOnceAndRefusesLaterTransfers) {
    BlackHole hole;
    Updater updater(config(stand_in.public_key()));
    std::optional<Result<std::optional<UpdateMetadata>>> waiting;
    std::thread check([&] { waiting.emplace(updater.check(hole.base_url(), "main")); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto aborted_at = std::chrono::steady_clock::now();
    updater.abort_transfers();
    check.join();
    // Without the abort the check waits out its 30 s timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - aborted_at, std::chrono::seconds(5));
    ASSERT_TRUE(waiting.has_value());
    ASSERT_FALSE(waiting->ok());
    EXPECT_EQ(waiting->error(), std::string("检查更新失败: ") + transfer_aborted_error);

    const auto later = updater.check(stand_in.base_url("newer"), "main");
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error(), std::string("检查更新失败: ") + transfer_aborted_error);
}

TEST(DefaultUpdaterConfig, ComesFromTheBuildAndTheRunningProgram) {
    const UpdaterConfig c = default_updater_config();
    EXPECT_EQ(c.current_version, "0.1.5");
    EXPECT_EQ(c.target, "linux");
    EXPECT_FALSE(c.arch.empty());
    if (std::getenv("APPIMAGE") == nullptr) {
        EXPECT_EQ(c.install_target, fs::read_symlink("/proc/self/exe"));
    }
    EXPECT_EQ(c.user_agent, "Lumora/0.1.5");
}

}  // namespace
}  // namespace lumora::update
