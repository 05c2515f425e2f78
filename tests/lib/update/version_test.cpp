#include <gtest/gtest.h>

#include "lib/update/version.hpp"

namespace lumora::update {
namespace {

int order(const char* a, const char* b) {
    const auto va = parse_version(a);
    const auto vb = parse_version(b);
    if (!va || !vb) return 99;
    const auto c = compare_versions(*va, *vb);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

TEST(VersionComparison, FollowsSemanticVersionPrecedence) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"0.1.5", "0.1.5", 0},
        {"0.1.6", "0.1.5", 1},
        {"0.2.0", "0.1.5", 1},
        {"1.0.0", "0.99.99", 1},
        {"0.1.10", "0.1.9", 1},  // numbers, not text
        {"0.1.4", "0.1.5", -1},
        {"v0.2.0", "0.1.5", 1},  // tag form
        {"0.1.5-rc.1", "0.1.5", -1},  // pre-release below its release
        {"0.1.6-rc.1", "0.1.5", 1},
        {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numeric below alphanumeric
        {"1.0.0-alpha.beta", "1.0.0-beta", -1},
        {"1.0.0-beta", "1.0.0-beta.2", -1},
        {"1.0.0-beta.2", "1.0.0-beta.11", -1},  // numeric identifiers by value
        {"1.0.0-beta.11", "1.0.0-rc.1", -1},
        {"1.0.0-rc.1", "1.0.0", -1},
        {"1.0.0+build.5", "1.0.0", 0},  // build metadata ignored
        {"18446744073709551615.0.0", "18446744073709551614.0.0", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(order(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(order(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(VersionComparison, RejectsWhatIsNotASemanticVersion) {
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01",
                             "1.2.3-a..b", "1.2.3+", "1.2.3-a_b", "latest", "1.2.x", " 1.2.3",
                             "-1.2.3", "18446744073709551616.0.0", "vv1.2.3"}) {
        EXPECT_FALSE(parse_version(text).has_value()) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace lumora::update
