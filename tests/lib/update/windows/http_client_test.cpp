// The WinHTTP client and the updater's check on Windows, against a canned
// loopback server: the rules of the Linux client (transport rule on every
// hop, limits, texts) and an abort that ends a waiting transfer at once.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "lib/update/http_client.hpp"
#include "lib/update/update.hpp"
#include "loopback_server.hpp"

namespace lumora::update {
namespace {

using testing::LoopbackServer;
using testing::Replies;
using namespace std::chrono_literals;

// The redirect's Location keeps its query, so the reply key "/next?x=1" matches only when the
// client sends the query on the next hop; the body holds a NUL byte, so it must come back as all
// eight bytes.
TEST(WinHttpClient, FollowsLoopbackRedirectsAndSendsTheHeaders) {
    LoopbackServer server(Replies{{"/start", LoopbackServer::reply("302 Found", "", "Location: /next?x=1\r\n")},
                           {"/next?x=1", LoopbackServer::reply("200 OK", std::string("pay\0load", 8))}});
    // The fourth field is the size limit and the fifth the timeout, as the "/big" and timeout
    // tests show; nullptr means no abort.
    const auto response = http_get({server.url("/start"), "application/json", "Lumora/9.9.9", 1024, 30, nullptr});
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, std::string("pay\0load", 8));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Checked on the second request: the headers must be sent again after the redirect, not only
    // on the first hop.
    EXPECT_NE(requests[1].find("Accept: application/json\r\n"), std::string::npos) << requests[1];
    EXPECT_NE(requests[1].find("User-Agent: Lumora/9.9.9\r\n"), std::string::npos) << requests[1];
}

TEST(WinHttpClient, FailsWithTheLinuxTexts) {
    LoopbackServer server(Replies{
        {"/away", LoopbackServer::reply("302 Found", "", "Location: http://updates.example.com/x\r\n")},
        {"/loop", LoopbackServer::reply("302 Found", "", "Location: /loop\r\n")},
        {"/big", LoopbackServer::reply("200 OK", std::string(100, 'x'))},
    });
    struct Case {
        std::string url;
        std::string error;
    };
    // The first URL is refused before any connection since it is plain HTTP away from loopback;
    // the second applies the same rule to a redirect hop, naming the Location target; "/loop"
    // points at itself until the redirect limit; "/big" sends 100 bytes against a limit of 10, and
    // the text names 10.
    const Case cases[] = {
        {"http://updates.example.com/m", "更新地址必须使用 HTTPS: http://updates.example.com/m"},
        {server.url("/away"), "更新地址必须使用 HTTPS: http://updates.example.com/x"},
        {server.url("/loop"), "重定向次数过多"},
        {server.url("/big"), "响应过大（超过 10 字节）"},
    };
    for (const Case& c : cases) {
        const auto response = http_get({c.url, "*/*", "Lumora", 10, 30, nullptr});
        ASSERT_FALSE(response.ok()) << c.url;
        EXPECT_EQ(response.error(), c.error) << c.url;
    }
    // Not an error of the client: the caller reads the status.
    const auto missing = http_get({server.url("/missing"), "*/*", "Lumora", 10, 30, nullptr});
    ASSERT_TRUE(missing.ok()) << missing.error();
    EXPECT_EQ(missing->status, 404);
}

TEST(WinHttpClient, AbortEndsAWaitingTransferAtOnceAndRefusesLaterOnes) {
    // An empty reply makes the server accept and never answer, so without the abort the transfer
    // would wait out its timeout of 30.
    LoopbackServer server(Replies{{"/silent", ""}});
    TransferAbort abort;
    auto waiting = std::async(std::launch::async, [&] {
        return http_get({server.url("/silent"), "*/*", "Lumora", 1024, 30, &abort});
    });
    // Let the request reach the server and wait for its reply.
    for (int i = 0; i < 100 && server.requests().empty(); ++i) std::this_thread::sleep_for(50ms);
    // Up to 100 waits of 50 ms, 5 s in all; the abort must land on a transfer already waiting for
    // its reply.
    ASSERT_FALSE(server.requests().empty());
    const auto aborted_at = std::chrono::steady_clock::now();
    abort.abort();
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready) << "still waiting after the abort";
    // 5 s is far below the timeout of 30, so only the abort can have ended the transfer.
    EXPECT_LT(std::chrono::steady_clock::now() - aborted_at, 5s);
    const auto result = waiting.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), transfer_aborted_error);

    // The same TransferAbort stays aborted: a new transfer given it fails with the same text.
    const auto later = http_get({server.url("/silent"), "*/*", "Lumora", 1024, 30, &abort});
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error(), transfer_aborted_error);
}

TEST(WinHttpClient, TotalTimeoutEndsASilentServer) {
    LoopbackServer server(Replies{{"/silent", ""}});
    const auto started = std::chrono::steady_clock::now();
    // A timeout of 1 against a server that never answers must end the call with a network error
    // well within 10 s.
    const auto result = http_get({server.url("/silent"), "*/*", "Lumora", 1024, 1, nullptr});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("网络错误: ", 0), 0u) << result.error();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(WindowsUpdater, AsksTheEndpointForWindowsWithThePlaceholdersFilled) {
    // This key is the only path answered: the check must trim the leading space and trailing "// "
    // from the base, then append the API path with the platform, arch and version from the config.
    LoopbackServer server(Replies{{"/base/api/codex/desktop/update/windows/x86_64/0.1.5", "HTTP/1.1 204 No Content\r\n"
                                                                                    "Connection: close\r\n\r\n"}});
    Updater updater({"key", "0.1.5", "windows", "x86_64", {}, "Lumora/0.1.5"}, [](const std::string&) {});
    const auto result = updater.check(" " + server.url("/base") + "// ", "main");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_FALSE(result->has_value());
    ASSERT_EQ(server.requests().size(), 1u);
}

TEST(WindowsUpdater, OffersNothingWithoutASigningKey) {
    LoopbackServer server(Replies{});
    std::string logged;
    // An empty signing key: the check logs why and returns no update without sending any request.
    Updater updater({"", "0.1.5", "windows", "x86_64", {}, "Lumora/0.1.5"},
                    [&](const std::string& line) { logged = line; });
    const auto result = updater.check(server.url("/base"), "main");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(logged, "不提供更新: 未配置更新签名公钥");
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace lumora::update
