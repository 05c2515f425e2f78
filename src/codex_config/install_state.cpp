/*
 * Reads and writes the install state, the JSON record of what apply changed in a Codex home.
 * serialize_install_state writes the keys by hand in a fixed order, with null for every unset
 * optional, and parse_install_state reads them back through StateDecoder, which stops at the first
 * problem and names its position. values_written and remember_applied_values keep the list of
 * every set of values some apply wrote, without duplicates. The capture functions store the user's
 * config.toml and auth.json text with their modes as backups for clear to give back.
 */
#include "codex_config/install_state.hpp"

#include <algorithm>
#include <limits>

#include "base/file_helpers.hpp"
#include "codex_config/codex_paths.hpp"
#include "codex_config/strict_json.hpp"
#include "text/white_space.hpp"

namespace lumora::codex_config {
namespace {

using nlohmann::json;

// A JSON string literal; invalid UTF-8 is replaced with U+FFFD rather than making dump throw, so
// serializing never fails on bad bytes.
std::string quoted(const std::string& text) {
    return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string optional_text(const std::optional<std::string>& text) { return text ? quoted(*text) : "null"; }

std::string optional_mode(const std::optional<std::uint32_t>& mode) { return mode ? std::to_string(*mode) : "null"; }

// Writes one model object indented for the models array; the caller adds the separator after it,
// and a missing sortOrder is written as null.
void write_model(std::string& out, const CodexCatalogModelInput& model) {
    out += "    {\n";
    out += "      \"slug\": " + quoted(model.slug) + ",\n";
    out += "      \"displayName\": " + optional_text(model.display_name) + ",\n";
    out += "      \"description\": " + optional_text(model.description) + ",\n";
    out += "      \"modality\": " + optional_text(model.modality) + ",\n";
    out += "      \"sortOrder\": " + (model.sort_order ? std::to_string(*model.sort_order) : std::string("null")) + "\n";
    out += "    }";
}

// Decodes the state object, naming the place of the first problem.
class StateDecoder {
public:
    explicit StateDecoder(const StrictJson& document) : document_(document) {}

    Result<InstallState> decode() {
        const json& root = document_.value;
        if (!root.is_object()) return problem("", "invalid type: " + json_type_name(root) + ", expected struct InstallState");
        InstallState state;
        // All four required keys are checked before any type, so a missing field is reported ahead
        // of a wrong one.
        for (const char* key : {"version", "applied", "apiKey", "baseUrl"}) {
            if (!root.contains(key)) return problem("/}", std::string("missing field `") + key + "`");
        }
        const json& version = root["version"];
        // Only an unsigned integer that fits in 32 bits is accepted. -1 and 4294967296 are
        // integers, so they give "invalid value"; 1.5 or "1" give "invalid type".
        if (version.is_number_unsigned() && version.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
            state.version = static_cast<std::uint32_t>(version.get<std::uint64_t>());
        } else if (version.is_number_integer()) {
            return problem("/version", "invalid value: " + json_type_name(version) + ", expected u32");
        } else {
            return problem("/version", "invalid type: " + json_type_name(version) + ", expected u32");
        }
        if (!root["applied"].is_boolean()) return wrong_type("/applied", root["applied"], "a boolean");
        state.applied = root["applied"].get<bool>();
        if (!root["apiKey"].is_string()) return wrong_type("/apiKey", root["apiKey"], "a string");
        state.api_key = root["apiKey"].get<std::string>();
        if (!root["baseUrl"].is_string()) return wrong_type("/baseUrl", root["baseUrl"], "a string");
        state.base_url = root["baseUrl"].get<std::string>();

        // Absent and null both leave the optional unset; any other value that is not a string is
        // an error.
        for (auto [key, slot] : {std::pair{"previousModelProvider", &state.previous_model_provider},
                                 std::pair{"authBackup", &state.auth_backup},
                                 std::pair{"configBackup", &state.config_backup}}) {
            const auto found = root.find(key);
            if (found == root.end() || found->is_null()) continue;
            if (!found->is_string()) return wrong_type(std::string("/") + key, *found, "a string");
            *slot = found->get<std::string>();
        }

        if (const auto models = root.find("models"); models != root.end() && !models->is_null()) {
            if (!models->is_array()) return wrong_type("/models", *models, "a sequence");
            for (std::size_t i = 0; i < models->size(); ++i) {
                ModelInputProblem where;
                auto model = decode_model_input((*models)[i], &where);
                const std::string element = "/models/" + std::to_string(i);
                // When decode_model_input names no key, the problem is placed at the element
                // itself, or at "/}" after it for an object; with a key it goes under it, as
                // "/models/2/slug".
                if (!model) return problem(where.key.empty() ? element + ((*models)[i].is_object() ? "/}" : "")
                                                             : element + "/" + where.key,
                                           where.description);
                state.models.push_back(std::move(*model));
            }
        }
        // Only a missing key marks an older build; a present null or empty list is a current build
        // that recorded no values.
        state.older_build = root.find("appliedValues") == root.end();
        if (const auto values = root.find("appliedValues"); values != root.end() && !values->is_null()) {
            if (!values->is_array()) return wrong_type("/appliedValues", *values, "a sequence");
            for (std::size_t i = 0; i < values->size(); ++i) {
                const std::string element = "/appliedValues/" + std::to_string(i);
                const json& entry = (*values)[i];
                if (!entry.is_object()) return wrong_type(element, entry, "struct AppliedValues");
                AppliedValues decoded;
                // Each entry needs all three fields as strings; there are no defaults.
                for (auto [key, slot] : {std::pair{"apiKey", &decoded.api_key}, std::pair{"baseUrl", &decoded.base_url},
                                         std::pair{"model", &decoded.model}}) {
                    const auto found = entry.find(key);
                    if (found == entry.end()) return problem(element + "/}", std::string("missing field `") + key + "`");
                    if (!found->is_string()) return wrong_type(element + "/" + key, *found, "a string");
                    *slot = found->get<std::string>();
                }
                state.applied_values.push_back(std::move(decoded));
            }
        }
        for (auto [key, slot] : {std::pair{"configBackupMode", &state.config_backup_mode},
                                 std::pair{"authBackupMode", &state.auth_backup_mode}}) {
            const auto found = root.find(key);
            if (found == root.end() || found->is_null()) continue;
            // Accepts permission bits up to octal 7777, written in decimal: a mode 0644 is stored
            // as 420.
            if (!found->is_number_unsigned() || found->get<std::uint64_t>() > 07777) {
                return wrong_type(std::string("/") + key, *found, "permission bits");
            }
            *slot = static_cast<std::uint32_t>(found->get<std::uint64_t>());
        }
        if (const auto blank = root.find("blankConfig"); blank != root.end() && !blank->is_null()) {
            if (!blank->is_string()) return wrong_type("/blankConfig", *blank, "a string");
            state.blank_config = blank->get<std::string>();
        }
        if (const auto skill = root.find("skillInstalled"); skill != root.end() && !skill->is_null()) {
            if (!skill->is_boolean()) return wrong_type("/skillInstalled", *skill, "a boolean");
            state.skill_installed = skill->get<bool>();
        }
        return state;
    }

private:
    // Appends the description of the position the strict reader gives for the pointer.
    Error problem(const std::string& pointer, const std::string& description) const {
        return fail(description + describe_position(document_.position_of(pointer)));
    }
    Error wrong_type(const std::string& pointer, const json& value, const char* expected) const {
        return problem(pointer, "invalid type: " + json_type_name(value) + ", expected " + expected);
    }

    const StrictJson& document_;
};

}  // namespace

// Every key is always written, appliedValues even when empty, so a state saved here never reads
// back as older_build. Optionals left unset are written as null, and skillInstalled has three
// states: true, false or null.
std::string serialize_install_state(const InstallState& state) {
    std::string out = "{\n";
    out += "  \"version\": " + std::to_string(state.version) + ",\n";
    out += std::string("  \"applied\": ") + (state.applied ? "true" : "false") + ",\n";
    out += "  \"apiKey\": " + quoted(state.api_key) + ",\n";
    out += "  \"baseUrl\": " + quoted(state.base_url) + ",\n";
    out += "  \"previousModelProvider\": " + optional_text(state.previous_model_provider) + ",\n";
    out += "  \"authBackup\": " + optional_text(state.auth_backup) + ",\n";
    out += "  \"configBackup\": " + optional_text(state.config_backup) + ",\n";
    if (state.models.empty()) {
        out += "  \"models\": []";
    } else {
        out += "  \"models\": [\n";
        for (std::size_t i = 0; i < state.models.size(); ++i) {
            write_model(out, state.models[i]);
            out += i + 1 < state.models.size() ? ",\n" : "\n";
        }
        out += "  ]";
    }
    out += ",\n";
    if (state.applied_values.empty()) {
        out += "  \"appliedValues\": [],\n";
    } else {
        out += "  \"appliedValues\": [\n";
        for (std::size_t i = 0; i < state.applied_values.size(); ++i) {
            const AppliedValues& values = state.applied_values[i];
            out += "    {\n";
            out += "      \"apiKey\": " + quoted(values.api_key) + ",\n";
            out += "      \"baseUrl\": " + quoted(values.base_url) + ",\n";
            out += "      \"model\": " + quoted(values.model) + "\n";
            out += i + 1 < state.applied_values.size() ? "    },\n" : "    }\n";
        }
        out += "  ],\n";
    }
    out += "  \"configBackupMode\": " + optional_mode(state.config_backup_mode) + ",\n";
    out += "  \"authBackupMode\": " + optional_mode(state.auth_backup_mode) + ",\n";
    out += std::string("  \"skillInstalled\": ") +
           (state.skill_installed ? (*state.skill_installed ? "true" : "false") : "null") + ",\n";
    out += "  \"blankConfig\": " + optional_text(state.blank_config) + "\n";
    out += "}";
    return out;
}

// A JSON syntax error from read_strict_json passes through unchanged; only decoding problems come
// from StateDecoder.
Result<InstallState> parse_install_state(std::string_view text) {
    auto document = read_strict_json(text);
    if (!document) return std::move(document).take_error();
    return StateDecoder(*document).decode();
}

// No state file gives no state; a read error passes through as it is, and a decoding error is
// prefixed with "解析 state 失败".
Result<std::optional<InstallState>> load_install_state(const CodexHome& home) {
    auto text = base::read_text_if_exists(home / kStateFileName);
    if (!text) return std::move(text).take_error();
    if (!text->has_value()) return std::optional<InstallState>{};
    auto state = parse_install_state(**text);
    if (!state) return fail("解析 state 失败: " + state.error());
    return std::optional<InstallState>(std::move(*state));
}

// Owner only, because the state holds the API key and the backup texts.
Status save_install_state(const CodexHome& home, const InstallState& state) {
    return base::write_text_file(home / kStateFileName, serialize_install_state(state), base::FileAccess::owner_only);
}

AppliedValues last_applied_values(const InstallState& state) {
    // The stored models are normalised and sorted: the first is the one selected.
    return {state.api_key, state.base_url, state.models.empty() ? std::string(kFallbackModel) : state.models.front().slug};
}

// The recorded list plus the last apply's values when an API key is recorded and those values are
// not yet listed. A state with no appliedValues but apiKey "k" gives one entry: k, its base URL
// and the first model's slug. An empty API key adds nothing.
std::vector<AppliedValues> values_written(const InstallState& state) {
    std::vector<AppliedValues> values = state.applied_values;
    if (!state.api_key.empty()) {
        const AppliedValues last = last_applied_values(state);
        if (std::find(values.begin(), values.end(), last) == values.end()) values.push_back(last);
    }
    return values;
}

// The last apply's values are folded into the list before the new ones are added, so neither is
// lost and neither appears twice.
void remember_applied_values(InstallState& state, const AppliedValues& values) {
    state.applied_values = values_written(state);
    auto& known = state.applied_values;
    if (std::find(known.begin(), known.end(), values) == known.end()) known.push_back(values);
}

void capture_config_backup(InstallState& state, const std::string& config_text,
                           const std::optional<std::string>& provider, std::optional<std::uint32_t> mode) {
    // A blank file never replaces a backup already taken; it is only recorded as blank_config
    // while there is no backup.
    if (text::is_blank(config_text)) {
        // A blank file is no backup, but it was there: clear gives it back
        // rather than none.
        if (!state.config_backup) {
            state.blank_config = config_text;
            state.config_backup_mode = mode;
        }
        return;
    }
    // Non-blank text replaces any earlier backup and drops blank_config, so clear has one thing to
    // give back.
    state.config_backup = config_text;
    state.config_backup_mode = mode;
    state.blank_config.reset();
    // Our own provider id is not recorded as the previous provider; an absent provider leaves
    // none.
    state.previous_model_provider = provider && *provider != kProviderId ? provider : std::nullopt;
}

// The backup and its mode are overwritten whenever this is called, with no check for an earlier
// one.
void capture_auth_backup(InstallState& state, const std::string& auth_text, std::optional<std::uint32_t> mode) {
    state.auth_backup = auth_text;
    state.auth_backup_mode = mode;
}

}  // namespace lumora::codex_config
