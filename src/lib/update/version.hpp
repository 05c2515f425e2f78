#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::update {

// A semantic version (semver.org 2.0); build metadata is dropped since it
// takes no part in ordering.
struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // identifiers, empty for a release
};

// Accepts one leading "v" ("v1.2.3"), as release tags are often written.
std::optional<Version> parse_version(std::string_view text);

// Precedence: numbers first, then a pre-release is lower than its release,
// then pre-release identifiers one by one (numeric below alphanumeric).
std::strong_ordering compare_versions(const Version& a, const Version& b);

}  // namespace lumora::update
