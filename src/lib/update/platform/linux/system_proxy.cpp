#include "lib/update/platform/linux/system_proxy.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace lumora::update {
namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::string curl_proxy_from(const std::vector<std::string>& gio_proxies) {
    for (const std::string& uri : gio_proxies) {
        const auto colon = uri.find("://");
        if (colon == std::string::npos) continue;
        const std::string scheme = lower(uri.substr(0, colon));
        const std::string rest = uri.substr(colon);
        if (scheme == "direct") return "";
        if (scheme == "http" || scheme == "https" || scheme == "socks4" || scheme == "socks4a") {
            return scheme + rest;
        }
        if (scheme == "socks" || scheme == "socks5") return "socks5h" + rest;
        // anything else (ftp://, a scheme of a newer GIO) is not for libcurl
    }
    return "";
}

Result<std::string> system_proxy_for(const std::string& url) {
    GError* error = nullptr;
    // the default resolver is GIO's own and lives as long as the process
    std::unique_ptr<gchar*, decltype(&g_strfreev)> proxies(
        g_proxy_resolver_lookup(g_proxy_resolver_get_default(), url.c_str(), nullptr, &error), &g_strfreev);
    if (proxies == nullptr) {
        std::string text = error != nullptr ? error->message : "";
        g_clear_error(&error);
        // the web view cannot reach the address either
        return fail("网络错误: 无法确定代理: " + text);
    }
    std::vector<std::string> list;
    for (gchar** p = proxies.get(); *p != nullptr; ++p) list.emplace_back(*p);
    return curl_proxy_from(list);
}

}  // namespace lumora::update
