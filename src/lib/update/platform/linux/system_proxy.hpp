#pragma once
// One proxy for everything: the native requests (update check and
// download) go where the web view's requests for the same address go.
// Linux asks GIO's proxy resolver, which WebKitGTK uses too; WinHTTP asks
// the user's automatic proxy itself (platform/windows/http_client.cpp).

#include <string>
#include <vector>

#include "base/result.hpp"

namespace lumora::update {

// The proxy for `url` as libcurl takes it, or "" for a direct connection.
// Loopback addresses are the caller's: they never go through a proxy.
Result<std::string> system_proxy_for(const std::string& url);

// GIO's answer (proxy URIs, most preferred first, "direct://" for none) as
// libcurl's proxy: the first one libcurl can use; "" for direct. GIO's
// SOCKS5 and SOCKS4a let the proxy resolve the name, and so does libcurl
// with socks5h and socks4a.
std::string curl_proxy_from(const std::vector<std::string>& gio_proxies);

}  // namespace lumora::update
