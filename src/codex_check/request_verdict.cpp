// The judgement of one request and of Codex's version text: pure, so a
// table of cases tests them.
#include <algorithm>
#include <cctype>

#include "codex_check/codex_check.hpp"

namespace lumora::codex_check {

// Checks in order and reports only the first mismatch: the path, a header equal to "Bearer " plus
// the expected key, an encoding other than none or identity, then a JSON object whose model string
// is in the expected list. nullopt means the request matches.
std::optional<std::string> request_problem(const RelayRequest& request, const Expectation& expected) {
    if (request.path != expected.endpoint_path) {
        return "请求了 " + request.path + "，而不是写入的 " + expected.endpoint_path + "（wire_api \"responses\"）";
    }
    if (request.authorization.empty()) return std::string("未发送 API Key");
    if (request.authorization != "Bearer " + expected.api_key) return std::string("发送的 API Key 不是写入的 Key");
    if (!request.content_encoding.empty() && request.content_encoding != "identity") {
        return "请求体经 " + request.content_encoding + " 压缩，无法读出模型";
    }
    // Parsing without exceptions: bad JSON becomes a discarded value, which is not an object and
    // so reports a missing model.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    const auto model = body.is_object() ? body.find("model") : body.end();
    if (!body.is_object() || model == body.end() || !model->is_string()) return std::string("请求未指明模型");
    const std::string slug = model->get<std::string>();
    if (std::find(expected.models.begin(), expected.models.end(), slug) == expected.models.end()) {
        return "请求的模型 " + slug + " 不在模型目录中";
    }
    return std::nullopt;
}

// Splits on whitespace: "tool 1.2.3\n" gives "1.2.3", while a word such as "12" is skipped for
// lacking a dot; nullopt when no word qualifies.
std::optional<std::string> version_from_output(const std::string& output) {
    // the first word that starts with a digit and holds a dot
    std::size_t at = 0;
    while (at < output.size()) {
        while (at < output.size() && std::isspace(static_cast<unsigned char>(output[at]))) ++at;
        std::size_t end = at;
        while (end < output.size() && !std::isspace(static_cast<unsigned char>(output[end]))) ++end;
        const std::string word = output.substr(at, end - at);
        if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0])) && word.find('.') != std::string::npos) {
            return word;
        }
        at = end;
    }
    return std::nullopt;
}

nlohmann::ordered_json to_json(const CheckReport& report) {
    nlohmann::ordered_json json;
    // Every verdict other than passed and failed is written as no-codex; an empty codex path or
    // version becomes JSON null.
    json["result"] = report.verdict == Verdict::passed ? "passed" : report.verdict == Verdict::failed ? "failed" : "no-codex";
    json["codex"] = report.codex.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(report.codex);
    json["version"] = report.version.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(report.version);
    json["message"] = report.message;
    return json;
}

}  // namespace lumora::codex_check
