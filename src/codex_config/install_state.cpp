#include "codex_config/install_state.hpp"

#include <limits>

#include "codex_config/codex_paths.hpp"
#include "codex_config/file_helpers.hpp"
#include "codex_config/strict_json.hpp"
#include "codex_config/text_trim.hpp"

namespace lumora::codex_config {
namespace {

using nlohmann::json;

std::string quoted(const std::string& text) {
    return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string optional_text(const std::optional<std::string>& text) { return text ? quoted(*text) : "null"; }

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
        for (const char* key : {"version", "applied", "apiKey", "baseUrl"}) {
            if (!root.contains(key)) return problem("/}", std::string("missing field `") + key + "`");
        }
        const json& version = root["version"];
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
                if (!model) return problem(where.key.empty() ? element + ((*models)[i].is_object() ? "/}" : "")
                                                             : element + "/" + where.key,
                                           where.description);
                state.models.push_back(std::move(*model));
            }
        }
        return state;
    }

private:
    Error problem(const std::string& pointer, const std::string& description) const {
        return fail(description + describe_position(document_.position_of(pointer)));
    }
    Error wrong_type(const std::string& pointer, const json& value, const char* expected) const {
        return problem(pointer, "invalid type: " + json_type_name(value) + ", expected " + expected);
    }

    const StrictJson& document_;
};

}  // namespace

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
        out += "  \"models\": []\n";
    } else {
        out += "  \"models\": [\n";
        for (std::size_t i = 0; i < state.models.size(); ++i) {
            write_model(out, state.models[i]);
            out += i + 1 < state.models.size() ? ",\n" : "\n";
        }
        out += "  ]\n";
    }
    out += "}";
    return out;
}

Result<InstallState> parse_install_state(std::string_view text) {
    auto document = read_strict_json(text);
    if (!document) return std::move(document).take_error();
    return StateDecoder(*document).decode();
}

Result<std::optional<InstallState>> load_install_state(const CodexHome& home) {
    auto text = read_text_if_exists(home / kStateFileName);
    if (!text) return std::move(text).take_error();
    if (!text->has_value()) return std::optional<InstallState>{};
    auto state = parse_install_state(**text);
    if (!state) return fail("解析 state 失败: " + state.error());
    return std::optional<InstallState>(std::move(*state));
}

Status save_install_state(const CodexHome& home, const InstallState& state) {
    return write_text_file(home / kStateFileName, serialize_install_state(state), FileAccess::owner_only);
}

void capture_config_backup(InstallState& state, const std::optional<std::string>& config_text,
                           const std::optional<std::string>& provider) {
    if (state.config_backup) return;
    if (config_text && !is_blank(*config_text)) state.config_backup = *config_text;
    state.previous_model_provider = provider && *provider != kProviderId ? provider : std::nullopt;
}

void capture_auth_backup(InstallState& state, const std::optional<std::string>& auth_text) {
    if (state.auth_backup) return;
    state.auth_backup = auth_text;
}

}  // namespace lumora::codex_config
