#include "lib/update/update.hpp"

namespace lumora::update {

nlohmann::ordered_json to_json(const UpdateMetadata& m) {
    nlohmann::ordered_json j;
    j["rid"] = m.rid;
    j["currentVersion"] = m.current_version;
    j["version"] = m.version;
    j["date"] = m.date ? nlohmann::ordered_json(*m.date) : nlohmann::ordered_json(nullptr);
    j["body"] = m.body ? nlohmann::ordered_json(*m.body) : nlohmann::ordered_json(nullptr);
    // json and ordered_json do not convert into each other; go through text.
    j["rawJson"] = nlohmann::ordered_json::parse(m.raw_json.dump());
    return j;
}

}  // namespace lumora::update
