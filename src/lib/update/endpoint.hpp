#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace lumora::update {

inline constexpr std::string_view endpoint_template =
    "/api/codex/desktop/update/{{target}}/{{arch}}/{{current_version}}";

// The service base URL trimmed of white space and of every trailing "/",
// followed by the template; "api_base 为空" when nothing is left of the base.
Result<std::string> endpoint_text(std::string_view api_base);

struct EndpointValues {
    std::string target;
    std::string arch;
    std::string current_version;
};

// Fills {{target}}, {{arch}} and {{current_version}}, also where a URL
// parser has percent-encoded their braces (%7B%7Btarget%7D%7D).
std::string fill_endpoint(std::string url, const EndpointValues& values);

}  // namespace lumora::update
