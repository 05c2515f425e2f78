#include "codex_config/auth_json.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/file_helpers.hpp"
#include "base/file_system.hpp"
#include "codex_config/codex_paths.hpp"
#include "codex_config/home_lock.hpp"

namespace lumora::codex_config {
namespace {

using nlohmann::json;

constexpr int kLockTimeoutMs = 5000;
constexpr const char* kApiKeyMember = "OPENAI_API_KEY";
constexpr const char* kAuthModeMember = "auth_mode";
constexpr const char* kAuthMode = "apikey";
// As deep as config.toml may nest; a real auth.json nests three levels.
constexpr int kMaxDepth = 128;

struct ParsedAuth {
    std::optional<json> value;  // nothing for text that is not JSON
    bool too_deep = false;
};

// Values deeper than the limit are dropped while reading, so no deep text
// is ever held, copied or freed level by level.
ParsedAuth parse_auth(const std::string& text) {
    ParsedAuth parsed;
    json value = json::parse(
        text,
        [&](int depth, json::parse_event_t, json&) {
            if (depth > kMaxDepth) parsed.too_deep = true;
            return !parsed.too_deep;
        },
        false);
    if (!parsed.too_deep && !value.is_discarded()) parsed.value = std::move(value);
    return parsed;
}

std::optional<json> parse_json(const std::string& text) { return parse_auth(text).value; }

std::string render(const json& value) { return value.dump(2, ' ', false, json::error_handler_t::replace) + "\n"; }

bool is_applied_key(const json& value, const std::vector<AppliedValues>& written) {
    return value.is_string() && std::any_of(written.begin(), written.end(), [&](const AppliedValues& v) {
               return !v.api_key.empty() && value.get_ref<const std::string&>() == v.api_key;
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

Result<base::platform::FileLock> lock_auth_json(const CodexHome& home) {
    bool busy = false;
    const auto lock_path = home / kAuthLockName;
    auto lock = base::platform::lock_file_exclusive(lock_path, kLockTimeoutMs, busy);
    if (!lock && busy) return fail("写入 " + base::display_path(home / kAuthJsonName) + " 失败: " + lock.error());
    if (!lock) return lock_file_failure(lock_path, lock.error());
    return lock;
}

// `value` with each owned member that still holds ours set back to its
// value in `before`, or removed; whether anything changed.
bool revert_members(json& value, const std::optional<json>& before, const std::vector<AppliedValues>& written) {
    bool changed = false;
    for (const OwnedMember& owned : kOwnedMembers) {
        const auto found = value.find(owned.name);
        if (found == value.end() || !owned.holds_ours(*found, written)) continue;  // changed since: the user's
        if (before && before->is_object() && before->contains(owned.name)) {
            value[owned.name] = before->at(owned.name);
        } else {
            value.erase(owned.name);
        }
        changed = true;
    }
    return changed;
}

}  // namespace

Status check_auth_lock(const CodexHome& home) {
    auto lock = lock_auth_json(home);
    if (!lock) return std::move(lock).take_error();
    return {};
}

Status check_auth_json(const std::string& text) {
    if (parse_auth(text).too_deep) return fail("解析 auth.json 失败: values nested too deeply");
    return {};
}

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
    auto current = base::read_text_if_exists(path);
    if (!current) return std::move(current).take_error();
    if (current->has_value()) {
        if (auto checked = check_auth_json(**current); !checked) return checked;
    }
    return base::write_text_file(path, auth_json_with_key(*current, api_key), base::FileAccess::owner_only);
}

bool auth_holds_applied_key(const std::string& text, const std::vector<AppliedValues>& written) {
    const auto value = parse_json(text);
    if (!value || !value->is_object()) {
        // Cut short or broken: a key of ours anywhere in it is our own write.
        return std::any_of(written.begin(), written.end(), [&](const AppliedValues& v) {
            return !v.api_key.empty() && text.find(v.api_key) != std::string::npos;
        });
    }
    const auto key = value->find(kApiKeyMember);
    return key != value->end() && key->is_string() && is_applied_key(*key, written);
}

std::optional<std::string> key_written_by_us(const std::string& text) {
    const auto value = parse_json(text);
    if (!value || !value->is_object()) return std::nullopt;
    const auto key = value->find(kApiKeyMember);
    const auto mode = value->find(kAuthModeMember);
    if (key == value->end() || !key->is_string() || key->get_ref<const std::string&>().empty()) return std::nullopt;
    if (mode == value->end() || *mode != kAuthMode || render(*value) != text) return std::nullopt;
    return key->get<std::string>();
}

bool is_usable_auth_json(const std::string& text) {
    const auto value = parse_json(text);
    return value && value->is_object();
}

std::optional<std::string> without_applied_members(const std::string& text, const std::vector<AppliedValues>& written) {
    if (!auth_holds_applied_key(text, written)) return text;
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;  // our own write, cut short
    json value = std::move(*parsed);
    revert_members(value, std::nullopt, written);
    if (value.empty()) return std::nullopt;
    return render(value);
}

Status restore_auth_json(const CodexHome& home, const std::optional<std::string>& backup,
                         const std::vector<AppliedValues>& written, std::optional<std::uint32_t> mode) {
    const auto path = home / kAuthJsonName;
    auto lock = lock_auth_json(home);
    if (!lock) return std::move(lock).take_error();
    auto current = base::read_text_if_exists(path);
    if (!current) return std::move(current).take_error();
    auto give_back = [&]() -> Status {
        if (backup) return base::write_text_file(path, *backup, base::FileAccess::owner_only, mode);
        if (!current->has_value()) return {};
        // A link is the user's: it stays, dangling as it was before apply,
        // and the file apply created at its target goes.
        std::filesystem::path file = path;
        if (base::is_symbolic_link(path)) {
            const auto target = base::platform::write_target(path);
            if (!target || *target == path) return {};
            file = *target;
        }
        std::error_code ec;
        std::filesystem::remove(file, ec);
        if (ec) return fail("删除 auth.json 失败: " + ec.message());
        return {};
    };
    if (!current->has_value()) return give_back();
    const std::string& text = **current;
    const ParsedAuth parsed = parse_auth(text);
    if (parsed.too_deep) return check_auth_json(text);
    if (!parsed.value || !parsed.value->is_object()) {
        // Blank, null or cut short: the backup wins; without one, a file
        // still holding our key is our own write cut short.
        if (backup || auth_holds_applied_key(text, written)) return give_back();
        return {};
    }
    // Nothing but our members (apply rebuilt a broken file), or still
    // exactly what some apply made of the backup.
    if (backup && !without_applied_members(text, written)) return give_back();
    for (const AppliedValues& values : written) {
        if (text == auth_json_with_key(backup, values.api_key)) return give_back();
    }

    json value = *parsed.value;
    const std::optional<json> before = backup ? parse_json(*backup) : std::nullopt;
    const bool changed = revert_members(value, before, written);
    // Only our members differed, in content or in layout.
    if (backup ? before && value == *before : value.empty()) return give_back();
    if (!changed) return {};
    return base::write_text_file(path, render(value), base::FileAccess::owner_only, mode);
}

}  // namespace lumora::codex_config
