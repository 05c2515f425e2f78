#include <gtest/gtest.h>

#include "lib/update/transport_rule.hpp"

namespace lumora::update {
namespace {

TEST(TransportRule, PlainHttpOnlyToLoopback) {
    struct Case {
        const char* scheme;
        const char* host;
        bool allowed;
    };
    const Case cases[] = {
        {"https", "relay.example.com", true},
        {"https", "127.0.0.1", true},
        {"http", "127.0.0.1", true},
        {"http", "127.255.3.4", true},
        {"http", "localhost", true},
        {"http", "LOCALHOST", true},
        {"http", "localhost.", true},
        {"http", "[::1]", true},
        {"http", "relay.example.com", false},
        {"http", "128.0.0.1", false},
        {"http", "10.0.0.1", false},
        {"http", "127.0.0.1.example.com", false},
        {"http", "localhost.example.com", false},
        {"http", "127.0.0", false},
        {"http", "127.0.0.256", false},
        {"http", "[::2]", false},
        {"http", "", false},
        {"ftp", "127.0.0.1", false},
        {"file", "", false},
    };
    for (const Case& c : cases) {
        const auto refusal = transport_refusal(c.scheme, c.host, "URL");
        EXPECT_EQ(!refusal.has_value(), c.allowed) << c.scheme << "://" << c.host;
        if (refusal) {
            EXPECT_EQ(*refusal, "更新地址必须使用 HTTPS: URL");
        }
    }
}

}  // namespace
}  // namespace lumora::update
