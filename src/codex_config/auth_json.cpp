#include "codex_config/auth_json.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "codex_config/codex_paths.hpp"
#include "codex_config/file_helpers.hpp"
#include "codex_config/platform.hpp"

namespace lumora::codex_config {
namespace {

using nlohmann::json;

constexpr int kLockTimeoutMs = 5000;
constexpr const char* kApiKeyMember = "OPENAI_API_KEY";
constexpr const char* kAuthModeMember = "auth_mode";
constexpr const char* kAuthMode = "apikey";

std::optional<json> parse_json(const std::string& text) {
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::string render(const json& value) { return value.dump(2, ' ', false, json::error_handler_t::replace) + "\n"; }

bool is_applied_key(const json& value, const std::vector<AppliedValues>& written) {
    return value.is_string() && std::any_of(written.begin(), written.end(), [&](const AppliedValues& v) {
               return value.get_ref<const std::string&>() == v.api_key;
           });
}

// The members this system owns: what apply writes, and how clear
// recognises it as still ours.
struct OwnedMember {
    const char* name;
    json (*written)(const std::string& api_key);
    bool (*holds_ours)(const json& value, const std::vector<AppliedValues>& written);
};
const OwnedMember kOwnedMembers[] = {
    {kApiKeyMember, [](const std::string& api_key) { return json(api_key); }, is_applied_key},
    {kAuthModeMember, [](const std::string&) { return json(kAuthMode); },
     [](const json& value, const std::vector<AppliedValues>&) { return value == kAuthMode; }},
};

Result<platform::FileLock> lock_auth_json(const CodexHome& home) {
    auto lock = platform::lock_file_exclusive(home / "auth.json.lock", kLockTimeoutMs);
    if (!lock) return fail("写入 " + display_path(home / kAuthJsonName) + " 失败: " + lock.error());
    return lock;
}

}  // namespace

std::string auth_json_with_key(const std::optional<std::string>& current, const std::string& api_key) {
    json value = json::object();
    if (current) {
        // Text that is not JSON is dropped; JSON that is not an object is
        // kept as it is.
        if (auto parsed = parse_json(*current)) value = std::move(*parsed);
    }
    if (value.is_object()) {
        for (const OwnedMember& owned : kOwnedMembers) value[owned.name] = owned.written(api_key);
    }
    return render(value);
}

Status update_auth_json(const CodexHome& home, const std::string& api_key) {
    const auto path = home / kAuthJsonName;
    auto lock = lock_auth_json(home);
    if (!lock) return std::move(lock).take_error();
    auto current = read_text_if_exists(path);
    if (!current) return std::move(current).take_error();
    return write_text_file(path, auth_json_with_key(*current, api_key), FileAccess::owner_only);
}

bool auth_holds_applied_key(const std::string& text, const std::vector<AppliedValues>& written) {
    const auto value = parse_json(text);
    if (!value || !value->is_object()) return false;
    const auto key = value->find(kApiKeyMember);
    return key != value->end() && key->is_string() && is_applied_key(*key, written);
}

Status restore_auth_json(const CodexHome& home, const std::optional<std::string>& backup,
                         const std::vector<AppliedValues>& written) {
    const auto path = home / kAuthJsonName;
    auto lock = lock_auth_json(home);
    if (!lock) return std::move(lock).take_error();
    auto current = read_text_if_exists(path);
    if (!current) return std::move(current).take_error();
    auto give_back = [&]() -> Status {
        if (backup) return write_text_file(path, *backup, FileAccess::owner_only);
        if (!current->has_value()) return {};
        std::error_code ec;
        std::filesystem::remove(path, ec);
        if (ec) return fail("删除 auth.json 失败: " + ec.message());
        return {};
    };
    if (!current->has_value()) return give_back();
    // Still exactly what some apply made of the backup.
    for (const AppliedValues& values : written) {
        if (**current == auth_json_with_key(backup, values.api_key)) return give_back();
    }

    auto value = parse_json(**current);
    if (!value || !value->is_object()) return {};  // not what this system writes: the user's
    const std::optional<json> before = backup ? parse_json(*backup) : std::nullopt;
    bool changed = false;
    for (const OwnedMember& owned : kOwnedMembers) {
        const auto found = value->find(owned.name);
        if (found == value->end() || !owned.holds_ours(*found, written)) continue;  // changed since: the user's
        if (before && before->is_object() && before->contains(owned.name)) {
            (*value)[owned.name] = before->at(owned.name);
        } else {
            value->erase(owned.name);
        }
        changed = true;
    }
    // Only our members differed, in content or in layout.
    if (backup ? before && *value == *before : value->empty()) return give_back();
    if (!changed) return {};
    return write_text_file(path, render(*value), FileAccess::owner_only);
}

}  // namespace lumora::codex_config
