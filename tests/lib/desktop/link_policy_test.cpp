/*
 * Checks the link rules that both window backends share. It covers which addresses count as the
 * app's own origin, where views may navigate, which new-window requests reach the default browser,
 * which paths the scheme handler serves, what the opener accepts and what the generated content
 * security policy allows. Each test walks a table of addresses, compares the verdict for each one
 * and prints the address when a check fails.
 */
#include "desktop/link_policy.hpp"

#include <gtest/gtest.h>

#include "desktop/content_security_policy.hpp"
#include "desktop/page_guard.hpp"

namespace lumora::desktop {
namespace {

TEST(LinkPolicy, OnlyTheAppOriginIsTheApp) {
    // Accepted forms: the scheme in any case, then the host `app` followed by a path, a query, a
    // fragment or nothing at all.
    for (const char* uri : {"lumora://app/index.html", "lumora://app/", "lumora://app", "LUMORA://app/x",
                            "lumora://app?x", "lumora://app#top"}) {
        EXPECT_TRUE(is_app_uri(uri)) << uri;
    }
    // Refused forms: hosts that only begin with `app`, an `app@` user part before another host,
    // other hosts or schemes, the scheme without `//`, and the empty string.
    for (const char* uri : {"lumora://app.evil/", "lumora://app@evil/", "lumora://other/", "https://app/",
                            "lumora:app/", "about:blank", "", "file:///index.html"}) {
        EXPECT_FALSE(is_app_uri(uri)) << uri;
    }
}

// What both backends ask of their views, messages and new windows.
TEST(PageGuard, ViewsStayOnTheAppNewWindowsGoToTheBrowserOnAGestureTheBridgeAnswersTheAppOnly) {
    EXPECT_TRUE(page_guard::may_navigate("lumora://app/index.html"));
    for (const char* uri : {"https://example.com/", "lumora://app.evil/", "about:blank"}) {
        EXPECT_FALSE(page_guard::may_navigate(uri)) << uri;
    }
    // Each row holds the requested address, whether a user gesture started it, and the address
    // expected to be handed to the browser, or nullopt when nothing may open.
    const struct {
        const char* uri;
        bool gesture;
        std::optional<std::string> opened;
    } windows[] = {
        {"https://example.com/a", true, "https://example.com/a"},
        {"mailto:a@b.c", true, "mailto:a@b.c"},
        {"https://example.com/a", false, std::nullopt},  // a script's window.open opens nothing
        {"file:///etc/passwd", true, std::nullopt},
        {"lumora://app/index.html", true, std::nullopt},
    };
    for (const auto& w : windows) {
        EXPECT_EQ(page_guard::new_window(w.uri, w.gesture), w.opened) << w.uri << " " << w.gesture;
    }
    // bridge_caller returns a status whose error text is compared exactly below, so changing that
    // message breaks this test.
    EXPECT_TRUE(page_guard::bridge_caller("lumora://app/index.html").ok());
    for (const char* page : {"", "https://example.com/", "lumora://app.evil/x"}) {
        EXPECT_EQ(page_guard::bridge_caller(page).error(), "the bridge answers the app's own page only") << page;
    }
}

// The page's files, as both backends' scheme handlers serve them.
TEST(PageGuard, PageFilesAreServedAtTheAppsOwnAddressesOnly) {
    // The expected path drops the query and fragment, and the bare origin yields an empty path;
    // nullopt means the request is not served at all, which is not the same as an empty path.
    const struct {
        const char* uri;
        std::optional<std::string_view> path;
    } requests[] = {
        {"lumora://app/assets/index.js?v=1", "/assets/index.js"},
        {"lumora://app/index.html#top", "/index.html"},
        {"lumora://app", ""},
        {"lumora://app.evil/index.html", std::nullopt},
        {"https://example.com/index.html", std::nullopt},
    };
    for (const auto& r : requests) {
        EXPECT_EQ(page_guard::served_path(r.uri), r.path) << r.uri;
    }
}

// Schemes are compared without case. Only http, https, mailto and tel pass; a string with no
// scheme, or with an empty scheme before the colon, fails.
TEST(LinkPolicy, BlankTargetsOpenWebMailAndPhoneAddressesOnly) {
    for (const char* uri : {"https://example.com/", "http://example.com", "HTTPS://x", "mailto:a@b.c", "tel:+861"}) {
        EXPECT_TRUE(opens_in_default_browser(uri)) << uri;
    }
    for (const char* uri : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share", "lumora://app/",
                            "data:text/html,x", "no-scheme", ":x"}) {
        EXPECT_FALSE(opens_in_default_browser(uri)) << uri;
    }
}

// This rule is stricter than the browser rule: mailto and tel are refused, and so is an https
// address with nothing after the scheme.
TEST(LinkPolicy, OpenerTakesWebAddressesOnly) {
    EXPECT_TRUE(opener_may_open("https://relay.example/pay?token=1"));
    EXPECT_TRUE(opener_may_open("http://127.0.0.1:8787/"));
    for (const char* uri : {"mailto:a@b.c", "tel:1", "file:///tmp/x", "https:", "x-scheme-handler://y"}) {
        EXPECT_FALSE(opener_may_open(uri)) << uri;
    }
}

TEST(ContentSecurityPolicy, AllowsOwnAssetsAndTheServiceOnly) {
    // The checks below look for substrings only, so directive order and extra directives don't
    // matter. The service origin appears without its trailing slash.
    const std::string csp = content_security_policy("https://relay.example/");
    EXPECT_NE(csp.find("default-src 'self'"), std::string::npos);
    EXPECT_NE(csp.find("connect-src 'self' https://relay.example;"), std::string::npos);
    EXPECT_NE(csp.find("script-src 'self';"), std::string::npos);
    // No `unsafe` keyword and no wildcard may appear anywhere in the policy.
    EXPECT_EQ(csp.find("unsafe"), std::string::npos);
    EXPECT_EQ(csp.find('*'), std::string::npos);
}

}  // namespace
}  // namespace lumora::desktop
