/*
 * Builds the update URL. endpoint_text joins a trimmed base to the path template, and
 * fill_endpoint swaps each placeholder for the percent_encode form of its value.
 */
#include "lib/update/endpoint.hpp"

#include <utility>

#include "lib/update/text.hpp"
#include "text/white_space.hpp"

namespace lumora::update {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a value that itself contains the placeholder
    // is not replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

void fill(std::string& url, std::string_view name, std::string_view value) {
    const std::string encoded = percent_encode(value);
    const std::string n(name);
    // Three spellings of one placeholder: raw braces, then percent-encoded braces in upper and
    // lower case.
    for (const std::string& form : {"{{" + n + "}}", "%7B%7B" + n + "%7D%7D", "%7b%7b" + n + "%7d%7d"}) {
        replace_all(url, form, encoded);
    }
}

}  // namespace

Result<std::string> endpoint_text(std::string_view api_base) {
    // Trailing slashes are removed after trimming, so a base of only "/" becomes empty and fails.
    std::string base(text::trim_white_space(api_base));
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (base.empty()) return fail("api_base 为空");
    return base + std::string(endpoint_template);
}

std::string fill_endpoint(std::string url, const EndpointValues& values) {
    fill(url, "target", values.target);
    fill(url, "arch", values.arch);
    fill(url, "current_version", values.current_version);
    return url;
}

}  // namespace lumora::update
