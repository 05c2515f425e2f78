#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumora::update {

// localhost, 127.0.0.0/8 (dotted quad) and ::1 (bracketed or not).
bool is_loopback_host(std::string_view host);

// Update checks and downloads go over HTTPS; plain HTTP only to a loopback
// address (the local stand-in), since a forged plain-HTTP manifest could
// force or hold back updates. Gives the refusal text, or nothing when
// allowed. `scheme` is lower case, as the URL parser gives it.
std::optional<std::string> transport_refusal(std::string_view scheme, std::string_view host,
                                             std::string_view url);

}  // namespace lumora::update
