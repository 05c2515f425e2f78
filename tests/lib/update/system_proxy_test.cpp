#include "lib/update/platform/linux/system_proxy.hpp"

#include <gtest/gtest.h>

namespace lumora::update {
namespace {

TEST(CurlProxyFromGio, TakesTheFirstProxyLibcurlCanUse) {
    const struct {
        std::vector<std::string> gio;
        std::string curl;
    } cases[] = {
        {{"direct://"}, ""},
        {{}, ""},
        {{"http://proxy.lan:3128"}, "http://proxy.lan:3128"},
        {{"http://user:pass@proxy.lan:3128", "direct://"}, "http://user:pass@proxy.lan:3128"},
        {{"HTTPS://proxy.lan:443"}, "https://proxy.lan:443"},
        // GIO's SOCKS5 lets the proxy resolve the name; so does socks5h
        {{"socks5://127.0.0.1:1080"}, "socks5h://127.0.0.1:1080"},
        {{"socks://127.0.0.1:1080"}, "socks5h://127.0.0.1:1080"},
        {{"socks4a://h:1080"}, "socks4a://h:1080"},
        {{"socks4://h:1080"}, "socks4://h:1080"},
        // what libcurl cannot use is passed over, in order
        {{"ftp://proxy.lan:21", "http://proxy.lan:3128"}, "http://proxy.lan:3128"},
        {{"ftp://proxy.lan:21", "direct://", "http://proxy.lan:3128"}, ""},
        {{"not a uri", "http://p:1"}, "http://p:1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(curl_proxy_from(c.gio), c.curl) << (c.gio.empty() ? "(none)" : c.gio.front());
    }
}

}  // namespace
}  // namespace lumora::update
