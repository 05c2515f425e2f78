#pragma once

#include <string>

#include "toml_edit/item.hpp"

namespace toml_edit {

// The toml-test "tagged JSON" form of a table: every scalar becomes
// {"type": ..., "value": "..."}.
std::string to_tagged_json(const Item& table);

}  // namespace toml_edit
