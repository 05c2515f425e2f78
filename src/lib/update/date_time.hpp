#pragma once

#include <string_view>

namespace lumora::update {

// True for an RFC 3339 date-time such as "2026-01-02T03:04:05Z" or
// "2026-01-02T03:04:05.123+08:00": real calendar days, a time-zone offset
// required.
bool is_rfc3339_date_time(std::string_view text);

}  // namespace lumora::update
