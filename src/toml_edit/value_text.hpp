#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace toml_edit {

// The editor's default written form of a string: a basic string with every
// quote, backslash and control character escaped.
std::string quote(std::string_view text);

// A key as a bare key when it can be one, else as a quoted basic string.
std::string format_key(std::string_view key);

// Decoded text of a string as written (any of the four string forms). The
// written form must already have passed the parser.
std::string decode_string(std::string_view raw);

}  // namespace toml_edit
