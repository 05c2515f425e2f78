/*
 * Parses and checks an update manifest. The JSON must be an object with a semantic version,
 * optional notes and an optional RFC 3339 publication date. url and signature are read from this
 * platform's entry under platforms when there is one, and otherwise from the top level. Every
 * failure is a single error with the same invalid-manifest prefix, and the parsed JSON is kept
 * with the fields.
 */
#include "lib/update/manifest.hpp"

#include "lib/update/date_time.hpp"

namespace lumora::update {
namespace {

Error bad_manifest(const std::string& why) { return fail("更新清单无效: " + why); }

// A field that may be absent or null, else must be a string.
Result<std::optional<std::string>> optional_string(const nlohmann::json& object,
                                                   const char* key) {
    const auto it = object.find(key);
    // Absent and null are treated alike, as no value.
    if (it == object.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string()) return bad_manifest(std::string("字段 ") + key + " 不是字符串");
    return std::optional<std::string>{it->get<std::string>()};
}

Result<std::string> required_string(const nlohmann::json& object, const char* key,
                                    const std::string& where) {
    auto value = optional_string(object, key);
    if (!value) return std::move(value).take_error();
    // An empty string counts as missing, so "url": "" fails like having no url.
    if (!value->has_value() || (*value)->empty()) {
        return bad_manifest(where + "缺少 " + key);
    }
    return std::move(**value);
}

}  // namespace

Result<Manifest> read_manifest(std::string_view body, const std::string& platform_key) {
    // Parses without exceptions; malformed text yields a discarded value, which is checked next.
    nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded()) return bad_manifest("不是 JSON");
    if (!json.is_object()) return bad_manifest("不是 JSON 对象");

    Manifest m;
    auto version = required_string(json, "version", "");
    if (!version) return std::move(version).take_error();
    m.version_text = *version;
    const auto parsed = parse_version(m.version_text);
    if (!parsed) return bad_manifest("版本号 \"" + m.version_text + "\" 不是语义化版本");
    m.version = *parsed;

    auto notes = optional_string(json, "notes");
    if (!notes) return std::move(notes).take_error();
    m.notes = std::move(*notes);

    auto pub_date = optional_string(json, "pub_date");
    if (!pub_date) return std::move(pub_date).take_error();
    if (pub_date->has_value() && !is_rfc3339_date_time(**pub_date)) {
        return bad_manifest("发布时间 \"" + **pub_date + "\" 不是 RFC 3339 日期时间");
    }
    m.pub_date = std::move(*pub_date);

    const nlohmann::json* source = &json;
    std::string where;
    // Falls back to the top level when platforms is absent or null, or has no entry for this key.
    // An entry that exists but is not an object fails instead of falling back.
    if (const auto platforms = json.find("platforms");
        platforms != json.end() && !platforms->is_null()) {
        if (!platforms->is_object()) return bad_manifest("platforms 不是对象");
        if (const auto entry = platforms->find(platform_key); entry != platforms->end()) {
            if (!entry->is_object()) return bad_manifest("platforms." + platform_key + " 不是对象");
            // From here, the missing-field messages name the platform entry through where.
            source = &*entry;
            where = "platforms." + platform_key + " ";
        }
    }
    auto url = required_string(*source, "url", where);
    if (!url) return std::move(url).take_error();
    auto signature = required_string(*source, "signature", where);
    if (!signature) return std::move(signature).take_error();
    m.url = std::move(*url);
    m.signature = std::move(*signature);
    m.raw = std::move(json);
    return m;
}

}  // namespace lumora::update
