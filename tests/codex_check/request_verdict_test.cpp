/*
 * Checks request_problem and version_from_output. request_problem compares one request seen by the
 * relay against what apply wrote, returning the first mismatch as a message or nullopt.
 * version_from_output pulls the version word out of codex --version output.
 */
#include <gtest/gtest.h>

#include "codex_check/codex_check.hpp"

namespace lumora::codex_check {
namespace {

// The key, the responses path and the model catalog that apply wrote.
const Expectation kExpected{"sk-ours", "/api/codex/v1/responses", {"gpt-5.2-codex", "gpt-5-mini"}};
// A request that meets every expectation and has no content encoding.
const RelayRequest kGood{"/api/codex/v1/responses", "Bearer sk-ours", "", R"({"model":"gpt-5-mini","stream":true})"};

TEST(RequestProblem, NamesTheFirstThingThatIsNotWhatApplyWrote) {
    // Copies kGood and changes one field, so each case differs from a passing request in exactly
    // one way.
    const auto with = [](auto change) {
        RelayRequest request = kGood;
        change(request);
        return request;
    };
    const struct {
        const char* name;
        RelayRequest request;
        std::optional<std::string> problem;
    } cases[] = {
        {"what we wrote", kGood, std::nullopt},
        {"another wire_api", with([](auto& r) { r.path = "/api/codex/v1/chat/completions"; }),
         "请求了 /api/codex/v1/chat/completions，而不是写入的 /api/codex/v1/responses（wire_api \"responses\"）"},
        {"no bearer", with([](auto& r) { r.authorization = ""; }), "未发送 API Key"},
        {"the user's own key", with([](auto& r) { r.authorization = "Bearer sk-chatgpt"; }), "发送的 API Key 不是写入的 Key"},
        {"a key without the scheme", with([](auto& r) { r.authorization = "sk-ours"; }), "发送的 API Key 不是写入的 Key"},
        {"a model outside the catalog", with([](auto& r) { r.body = R"({"model":"gpt-4o"})"; }), "请求的模型 gpt-4o 不在模型目录中"},
        {"no model", with([](auto& r) { r.body = R"({"input":"hi"})"; }), "请求未指明模型"},
        {"a body that is not JSON", with([](auto& r) { r.body = "\x28\xb5\x2f\xfd"; }), "请求未指明模型"},
        {"a compressed body", with([](auto& r) { r.content_encoding = "zstd"; }), "请求体经 zstd 压缩，无法读出模型"},
    };
    // A key without the Bearer scheme is reported as the wrong key. Bytes that are not JSON are
    // reported as a request naming no model.
    for (const auto& c : cases) EXPECT_EQ(request_problem(c.request, kExpected), c.problem) << c.name;
}

// Takes the first word that looks like a version, keeping any prerelease suffix. It returns
// nullopt for error text or empty output.
TEST(VersionFromOutput, TakesTheFirstVersionWord) {
    EXPECT_EQ(version_from_output("codex-cli 0.177.3\n"), "0.177.3");
    EXPECT_EQ(version_from_output("codex 0.2.0-alpha.1"), "0.2.0-alpha.1");
    EXPECT_EQ(version_from_output("Error: unknown option\n"), std::nullopt);
    EXPECT_EQ(version_from_output(""), std::nullopt);
}

}  // namespace
}  // namespace lumora::codex_check
