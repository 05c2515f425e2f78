/*
 * Checks that endpoint_text turns a configured base into the update URL template, that
 * fill_endpoint fills its placeholders, and that parse_url accepts or rejects the result.
 */
#include <gtest/gtest.h>

#include "lib/update/endpoint.hpp"
#include "lib/update/url.hpp"

namespace lumora::update {
namespace {

TEST(Endpoint, TrimsTheBaseAndDropsTrailingSlashes) {
    // White space around the base and every trailing slash are removed, so the base joins the
    // fixed path with a single '/'.
    const auto e = endpoint_text(" https://relay.example.com// ");
    ASSERT_TRUE(e.ok()) << e.error();
    EXPECT_EQ(*e, "https://relay.example.com/api/codex/desktop/update/{{target}}/{{arch}}/{{current_version}}");

    const auto wide = endpoint_text("\xE3\x80\x80\thttps://relay.example.com/base/\n");  // ideographic space
    ASSERT_TRUE(wide.ok());
    EXPECT_EQ(wide->rfind("https://relay.example.com/base/api/codex/", 0), 0u);
}

TEST(Endpoint, EmptyBaseFails) {
    // After trimming white space and slashes, each of these is empty, so all of them give the same
    // error.
    for (const char* base : {"", "   ", "/", "///", " // ", "\t/\n"}) {
        const auto e = endpoint_text(base);
        ASSERT_FALSE(e.ok()) << base;
        EXPECT_EQ(e.error(), "api_base 为空");
    }
}

TEST(Endpoint, FillsPlaceholdersAlsoWhenPercentEncoded) {
    const EndpointValues values{"linux", "x86_64", "0.1.5"};
    EXPECT_EQ(fill_endpoint("https://h/u/{{target}}/{{arch}}/{{current_version}}", values),
              "https://h/u/linux/x86_64/0.1.5");
    // Placeholders written as %7B/%7D, in either hex case, are still found.
    EXPECT_EQ(fill_endpoint("https://h/u/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d/%7B%7Bcurrent_version%7D%7D", values),
              "https://h/u/linux/x86_64/0.1.5");
    // Values are encoded, so an odd one cannot add path segments.
    EXPECT_EQ(fill_endpoint("https://h/{{current_version}}", {"linux", "x86_64", "1.0.0+a/b c"}),
              "https://h/1.0.0%2Ba%2Fb%20c");
}

TEST(Endpoint, UrlParserReportsItsOwnError) {
    // endpoint_text accepts a base without a scheme; the error comes from parse_url.
    const auto no_scheme = parse_url(*endpoint_text("relay.example.com"));
    ASSERT_FALSE(no_scheme.ok());
    EXPECT_FALSE(no_scheme.error().empty());
    const auto bad_host = parse_url(*endpoint_text("https://exa mple.com"));
    ASSERT_FALSE(bad_host.ok());
    EXPECT_EQ(bad_host.error(), "Bad hostname");

    const auto ok = parse_url(*endpoint_text("HTTP://LocalHost:8787"));
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok->scheme, "http");
    // The scheme is lowercased but the host keeps its case.
    EXPECT_EQ(ok->host, "LocalHost");
    EXPECT_NE(ok->text.find("{{target}}"), std::string::npos);
}

}  // namespace
}  // namespace lumora::update
