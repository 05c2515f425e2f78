#pragma once

// What lumora-codex accepts as apply's base URL and key, checked before the
// engine is called so that a refused input writes nothing.

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace lumora::cli {

// An absolute http:// or https:// URL with a host, and nothing in it that
// could end or split the value where it is written: no white space, control
// characters, quotes, query or fragment.
Status check_api_base(std::string_view api_base);

// The key as read from a file or standard input: a leading byte order mark
// and one line end ("\n" or "\r\n") removed; what is left must be one line
// of visible characters. The key never appears in a message.
Result<std::string> key_from_text(std::string_view text);

}  // namespace lumora::cli
