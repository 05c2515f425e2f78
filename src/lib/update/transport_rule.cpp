/*
 * Decides whether a URL's scheme and host may carry update traffic: https always, http only when
 * the host is loopback by name, as ::1, or as a strict dotted-quad IPv4 address whose first part
 * is 127.
 */
#include "lib/update/transport_rule.hpp"

#include <algorithm>
#include <cctype>

namespace lumora::update {
namespace {

// Compares ASCII letters without regard to case, casting to unsigned char before tolower, so
// "LocalHost" matches.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool is_loopback_ipv4(std::string_view host) {
    int parts = 0;
    std::size_t at = 0;
    int first = -1;
    while (at <= host.size()) {
        const std::size_t dot = std::min(host.find('.', at), host.size());
        const std::string_view part = host.substr(at, dot - at);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
        int value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255) return false;
        if (parts == 0) first = value;
        ++parts;
        at = dot + 1;
    }
    return parts == 4 && first == 127;
}

}  // namespace

bool is_loopback_host(std::string_view host) {
    // Strips one trailing dot of a fully qualified name; a lone "." is kept.
    if (host.size() > 1 && host.back() == '.') host.remove_suffix(1);  // "localhost."
    if (equals_ignoring_case(host, "localhost")) return true;
    if (host == "::1" || host == "[::1]") return true;
    return is_loopback_ipv4(host);
}

std::optional<std::string> transport_refusal(std::string_view scheme, std::string_view host,
                                             std::string_view url) {
    // Compared exactly, so the scheme must already be lower case.
    if (scheme == "https") return std::nullopt;
    if (scheme == "http" && is_loopback_host(host)) return std::nullopt;
    return "更新地址必须使用 HTTPS: " + std::string(url);
}

}  // namespace lumora::update
