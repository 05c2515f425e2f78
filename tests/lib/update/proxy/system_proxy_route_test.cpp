// Native requests take the proxy the web view takes. GIO's settings (GNOME's,
// read from a key file) name a proxy this test starts; that proxy alone can
// reach the service's made-up host name. A proxy named in the environment
// for libcurl points nowhere: only GIO's answer may count. Loopback goes
// direct. Its own program: GIO keeps its resolver for the process's life.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/update/http_client.hpp"
#include "update/support/test_support.hpp"

namespace lumora::update {
namespace {

using testing::TempDir;
using testing::write_file;

// tunnel_proxy.mjs, stopped when this object goes away.
class TunnelProxy {
public:
    TunnelProxy() {
        const std::string line = proxy_.read_output(std::chrono::seconds(20), true);
        const auto json = nlohmann::json::parse(line, nullptr, false);
        if (json.is_discarded() || !json.contains("proxy")) return;
        proxy_port = json["proxy"].get<int>();
        loopback_port = json["loopback"].get<int>();
    }

    // The requests the proxy has seen since the last call, one a line.
    std::string seen() { return proxy_.read_output(std::chrono::milliseconds(200), false); }

    int proxy_port = 0;
    int loopback_port = 0;

private:
    testing::NodeChild proxy_{LUMORA_TUNNEL_PROXY};
};

HttpRequest get(const std::string& url) {
    HttpRequest request;
    request.url = url;
    request.accept = "*/*";
    request.user_agent = "lumora-test";
    request.max_bytes = 1024;
    request.total_timeout_seconds = 20;
    return request;
}

class SystemProxy : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        proxy_ = new TunnelProxy();
        settings_ = new TempDir();
        // GNOME's proxy settings, as the desktop's own settings panel writes them
        std::filesystem::create_directories(settings_->path() / "glib-2.0/settings");
        write_file(settings_->path() / "glib-2.0/settings/keyfile",
                   "[system/proxy]\nmode='manual'\nignore-hosts=['*.direct.test', 'localhost', '127.0.0.0/8']\n\n"
                   "[system/proxy/https]\nhost='127.0.0.1'\nport=" + std::to_string(proxy_->proxy_port) + "\n");
        ::setenv("XDG_CONFIG_HOME", settings_->path().c_str(), 1);
        ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
        ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);  // GIO's GNOME resolver serves GNOME only
        // nothing listens on port 1: a request that followed these would fail to connect
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY"}) {
            ::setenv(name, "http://127.0.0.1:1", 1);
        }
        ::unsetenv("no_proxy");
        ::unsetenv("NO_PROXY");
    }
    static void TearDownTestSuite() {
        delete proxy_;
        delete settings_;
    }

    static TunnelProxy* proxy_;
    static TempDir* settings_;
};

TunnelProxy* SystemProxy::proxy_ = nullptr;
TempDir* SystemProxy::settings_ = nullptr;

TEST_F(SystemProxy, ReachesTheServiceOnlyThroughTheProxy) {
    ASSERT_NE(proxy_->proxy_port, 0) << "the proxy did not start";
    proxy_->seen();
    auto reply = http_get(get("https://lumora-service.test/api/codex/desktop/update/linux/x86_64/0.1.5"));
    // the proxy's tunnel reached the service, whose certificate no one trusts
    ASSERT_FALSE(reply);
    EXPECT_NE(reply.error().find("certificate"), std::string::npos) << reply.error();
    EXPECT_EQ(proxy_->seen(), "CONNECT lumora-service.test:443\n");
}

TEST_F(SystemProxy, AnAddressTheSettingsExemptGoesDirect) {
    ASSERT_NE(proxy_->proxy_port, 0) << "the proxy did not start";
    proxy_->seen();
    auto reply = http_get(get("https://update.direct.test/manifest"));
    ASSERT_FALSE(reply);
    // only the proxy knows the made-up names
    EXPECT_NE(reply.error().find("resolve"), std::string::npos) << reply.error();
    EXPECT_EQ(proxy_->seen(), "");
}

TEST_F(SystemProxy, LoopbackNeverGoesThroughAProxy) {
    ASSERT_NE(proxy_->proxy_port, 0) << "the proxy did not start";
    proxy_->seen();
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        auto reply = http_get(get("http://" + host + ":" + std::to_string(proxy_->loopback_port) + "/"));
        ASSERT_TRUE(reply) << host << ": " << reply.error();
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->body, "direct");
    }
    EXPECT_EQ(proxy_->seen(), "");
}

}  // namespace
}  // namespace lumora::update
