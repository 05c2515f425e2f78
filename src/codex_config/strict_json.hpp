#pragma once

// A JSON reader for records that must be read strictly: duplicate keys are
// refused, and every value remembers where it ended, so that a record
// decoder can name the line and column of what it rejects.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace lumora::codex_config {

struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 0;
};

// " at line L, column C", the suffix of every reader message.
std::string describe_position(TextPosition position);

struct StrictJson {
    nlohmann::json value;
    // Where each value ended, keyed by its JSON pointer ("" for the root);
    // objects also have "<pointer>/}" for their closing brace.
    std::map<std::string, TextPosition> positions;

    TextPosition position_of(const std::string& pointer) const;
};

// Parses one JSON value surrounded by nothing but white space. The message
// is the reader's description with its line and column.
Result<StrictJson> read_strict_json(std::string_view text);

}  // namespace lumora::codex_config
