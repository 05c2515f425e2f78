#include "codex_config/auth_json.hpp"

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
        value[kApiKeyMember] = api_key;
        value[kAuthModeMember] = kAuthMode;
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

Status restore_auth_json(const CodexHome& home, const std::optional<std::string>& backup, const std::string& api_key) {
    const auto path = home / kAuthJsonName;
    auto lock = lock_auth_json(home);
    if (!lock) return std::move(lock).take_error();
    auto current = read_text_if_exists(path);
    if (!current) return std::move(current).take_error();

    const bool untouched_since_apply = current->has_value() && **current == auth_json_with_key(backup, api_key);
    if (!current->has_value() || untouched_since_apply) {
        if (backup) return write_text_file(path, *backup, FileAccess::owner_only);
        if (!current->has_value()) return {};
        std::error_code ec;
        std::filesystem::remove(path, ec);
        if (ec) return fail("删除 auth.json 失败: " + ec.message());
        return {};
    }

    auto value = parse_json(**current);
    if (!value || !value->is_object()) return {};  // not what this system writes: the user's
    const std::optional<json> before = backup ? parse_json(*backup) : std::nullopt;
    bool changed = false;
    for (const auto& [member, written] : {std::pair{kApiKeyMember, api_key}, std::pair{kAuthModeMember, std::string(kAuthMode)}}) {
        const auto found = value->find(member);
        if (found == value->end() || *found != json(written)) continue;  // changed since: the user's
        if (before && before->is_object() && before->contains(member)) {
            (*value)[member] = before->at(member);
        } else {
            value->erase(member);
        }
        changed = true;
    }
    if (!changed) return {};
    return write_text_file(path, render(*value), FileAccess::owner_only);
}

}  // namespace lumora::codex_config
