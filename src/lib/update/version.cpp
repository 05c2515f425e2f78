/*
 * Parses and orders semantic versions. parse_version accepts an optional leading 'v', validates
 * and then discards build metadata after '+', splits off a pre-release after the first '-', and
 * requires three numeric core parts without leading zeros. compare_versions orders by major, minor
 * and patch, then ranks a release above any pre-release of it, then compares pre-release
 * identifiers pairwise, so 1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0-beta < 1.0.0.
 */
#include "lib/update/version.hpp"

#include <algorithm>
#include <charconv>

namespace lumora::update {
namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> parse_number(std::string_view s) {
    // "0" is allowed, "01" is not; a value past 2^64 - 1 makes from_chars report out of range and
    // the part is refused.
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

bool valid_identifier(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               c == '-';
    });
}

// Empty parts are kept: "1..2" gives "1", "", "2", and "" gives one empty part, so the callers'
// checks refuse them.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos
                                                                     : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
    const bool a_num = all_digits(a);
    const bool b_num = all_digits(b);
    if (a_num && b_num) {
        // No leading zeros, so the longer number is the larger one.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    // A numeric identifier ranks below an alphanumeric one; two alphanumeric identifiers compare
    // by ASCII bytes, so "Beta" < "alpha".
    if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
    // '+' is looked for first, so in "1.0.0-rc+build-7" the pre-release is "rc" and "build-7" is
    // metadata, which must be valid but is dropped.
    if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        for (std::string_view id : split(text.substr(plus + 1), '.')) {
            if (!valid_identifier(id)) return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    std::string_view core = text;
    std::string_view pre;
    // Only the first '-' splits, so "1.0.0-x-y" has the single identifier "x-y".
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        core = text.substr(0, dash);
        pre = text.substr(dash + 1);
        if (pre.empty()) return std::nullopt;
    }
    const auto numbers = split(core, '.');
    if (numbers.size() != 3) return std::nullopt;
    Version v;
    const auto major = parse_number(numbers[0]);
    const auto minor = parse_number(numbers[1]);
    const auto patch = parse_number(numbers[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    if (!pre.empty()) {
        for (std::string_view id : split(pre, '.')) {
            if (!valid_identifier(id)) return std::nullopt;
            // Numeric pre-release identifiers may not have leading zeros, which keeps the length
            // rule in compare_identifiers correct.
            if (all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
            v.pre_release.emplace_back(id);
        }
    }
    return v;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    if (a.pre_release.empty() != b.pre_release.empty()) {
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (auto c = compare_identifiers(a.pre_release[i], b.pre_release[i]); c != 0) return c;
    }
    // With equal leading identifiers the longer list is greater: alpha.1 ranks above alpha.
    return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace lumora::update
