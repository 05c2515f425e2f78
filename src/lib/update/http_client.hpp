#pragma once

#include <cstddef>
#include <string>

#include "codex_config/result.hpp"

namespace lumora::update {

struct HttpRequest {
    std::string url;
    std::string accept;
    std::string user_agent;
    std::size_t max_bytes = 0;   // a longer body fails the request
    long total_timeout_seconds = 0;  // 0: none, only the stall limit applies
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

// GET with libcurl. Redirects are followed by hand (at most 5) so that every
// hop passes the transport rule, not only the first.
Result<HttpResponse> http_get(const HttpRequest& request);

}  // namespace lumora::update
