#pragma once

#include <cstddef>
#include <string_view>

namespace lumora::desktop {

// Page data nests a few levels (a model list is four); copying, writing or
// freeing a JSON value recurses once per level, so deeper text is refused
// before it is parsed.
inline constexpr std::size_t max_json_nesting = 64;

// Whether JSON text opens more than `limit` arrays and objects inside each
// other. Brackets inside strings do not count; the text need not be valid.
bool json_nesting_exceeds(std::string_view text, std::size_t limit = max_json_nesting);

}  // namespace lumora::desktop
