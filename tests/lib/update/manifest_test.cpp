/*
 * Checks read_manifest, which parses an update manifest for one platform key, and to_json for
 * UpdateMetadata. The platform's entry under platforms wins over the top-level url and signature,
 * and the top level is used otherwise. Each kind of bad input gets its own message, and the parsed
 * JSON is kept whole in raw.
 */
#include <gtest/gtest.h>

#include "lib/update/manifest.hpp"
#include "lib/update/update.hpp"

namespace lumora::update {
namespace {

TEST(Manifest, PrefersThePlatformEntryAndKeepsTheWholeManifest) {
    const auto m = read_manifest(R"({
        "version": "0.2.0", "notes": "n", "pub_date": "2026-01-02T03:04:05Z",
        "url": "https://h/top", "signature": "top-sig",
        "platforms": {"linux-x86_64": {"url": "https://h/linux", "signature": "linux-sig"},
                      "windows-x86_64": {"url": "https://h/win", "signature": "win-sig"}},
        "forceUpdate": true, "extra": {"a": [1, 2]}})",
                                 "windows-x86_64");
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->version_text, "0.2.0");
    EXPECT_EQ(m->notes, "n");
    EXPECT_EQ(m->pub_date, "2026-01-02T03:04:05Z");
    EXPECT_EQ(m->url, "https://h/win");
    EXPECT_EQ(m->signature, "win-sig");
    // Fields the reader does not use, such as extra and forceUpdate, survive in raw.
    EXPECT_EQ(m->raw["extra"]["a"][1], 2);
    EXPECT_EQ(m->raw["forceUpdate"], true);
}

TEST(Manifest, FallsBackToTopLevelDownload) {
    // No platforms, platforms naming only another key, and platforms set to null each fall back to
    // the top-level url.
    for (const char* body : {R"({"version": "1.0.0", "url": "https://h/top", "signature": "s"})",
                             R"({"version": "1.0.0", "url": "https://h/top", "signature": "s",
                                 "platforms": {"darwin-aarch64": {"url": "https://h/mac", "signature": "m"}}})",
                             R"({"version": "1.0.0", "url": "https://h/top", "signature": "s", "platforms": null})"}) {
        const auto m = read_manifest(body, "linux-x86_64");
        ASSERT_TRUE(m.ok()) << m.error();
        EXPECT_EQ(m->url, "https://h/top");
        // Absent notes and pub_date stay empty optionals rather than empty strings.
        EXPECT_FALSE(m->notes.has_value());
        EXPECT_FALSE(m->pub_date.has_value());
    }
}

TEST(Manifest, FailuresNameWhatIsWrong) {
    struct Case {
        const char* body;
        const char* message;
    };
    // Each body has one fault. Together they show that the version must be a semantic-version
    // string and an empty signature counts as missing. A platform entry needs both url and
    // signature even when the top level has them, and pub_date must be RFC 3339.
    const Case cases[] = {
        {"<html>", "更新清单无效: 不是 JSON"},
        {"[1]", "更新清单无效: 不是 JSON 对象"},
        {R"({"url": "u", "signature": "s"})", "更新清单无效: 缺少 version"},
        {R"({"version": 2, "url": "u", "signature": "s"})", "更新清单无效: 字段 version 不是字符串"},
        {R"({"version": "latest", "url": "u", "signature": "s"})", "更新清单无效: 版本号 \"latest\" 不是语义化版本"},
        {R"({"version": "1.0.0", "signature": "s"})", "更新清单无效: 缺少 url"},
        {R"({"version": "1.0.0", "url": "u"})", "更新清单无效: 缺少 signature"},
        {R"({"version": "1.0.0", "url": "u", "signature": ""})", "更新清单无效: 缺少 signature"},
        {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "u"}}, "signature": "top"})",
         "更新清单无效: platforms.linux-x86_64 缺少 signature"},
        {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"signature": "s"}}, "url": "top"})",
         "更新清单无效: platforms.linux-x86_64 缺少 url"},
        {R"({"version": "1.0.0", "platforms": [], "url": "u", "signature": "s"})", "更新清单无效: platforms 不是对象"},
        {R"({"version": "1.0.0", "pub_date": "next tuesday", "url": "u", "signature": "s"})",
         "更新清单无效: 发布时间 \"next tuesday\" 不是 RFC 3339 日期时间"},
        {R"({"version": "1.0.0", "pub_date": 5, "url": "u", "signature": "s"})", "更新清单无效: 字段 pub_date 不是字符串"},
        {R"({"version": "1.0.0", "notes": {}, "url": "u", "signature": "s"})", "更新清单无效: 字段 notes 不是字符串"},
    };
    for (const Case& c : cases) {
        const auto m = read_manifest(c.body, "linux-x86_64");
        ASSERT_FALSE(m.ok()) << c.body;
        EXPECT_EQ(m.error(), c.message) << c.body;
    }
}

TEST(UpdateMetadataJson, KeysInOrderAndNullForAbsent) {
    // Positional fields: rid, current version, new version, date, body and the raw manifest.
    UpdateMetadata m{7, "0.1.5", "0.2.0", std::nullopt, std::nullopt,
                     nlohmann::json::parse(R"({"version": "0.2.0", "force_update": true})")};
    // The top level keeps the order to_json writes, while the raw manifest, parsed as
    // nlohmann::json, comes out sorted by key (force_update before version).
    EXPECT_EQ(to_json(m).dump(),
              R"({"rid":7,"currentVersion":"0.1.5","version":"0.2.0","date":null,"body":null,)"
              R"("rawJson":{"force_update":true,"version":"0.2.0"}})");
    m.date = "2026-01-02T03:04:05Z";
    m.body = "notes";
    const auto j = to_json(m);
    EXPECT_EQ(j["date"], "2026-01-02T03:04:05Z");
    EXPECT_EQ(j["body"], "notes");
}

}  // namespace
}  // namespace lumora::update
