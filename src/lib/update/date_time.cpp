/*
 * Checks RFC 3339 date-time text by fixed positions. digits reads each numeric field, and
 * days_in_month bounds the day by the Gregorian calendar. The checker then walks the optional
 * fraction and the required offset to the end of the text.
 */
#include "lib/update/date_time.hpp"

namespace lumora::update {
namespace {

// Reads exactly `n` digits at `at`; -1 when they are not all digits.
int digits(std::string_view s, std::size_t at, std::size_t n) {
    // Also guards the fixed-position reads below: a field running past the end gives -1 instead of
    // reading out of range.
    if (at + n > s.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        value = value * 10 + (s[i] - '0');
    }
    return value;
}

int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

bool is_rfc3339_date_time(std::string_view s) {
    // full-date "T" partial-time time-offset
    if (s.size() < 20) return false;
    // The length test above fixes the shortest form, YYYY-MM-DDTHH:MM:SSZ, at 20 characters, so
    // indexes up to 19 are in range here.
    const int year = digits(s, 0, 4);
    const int month = digits(s, 5, 2);
    const int day = digits(s, 8, 2);
    if (year < 0 || s[4] != '-' || s[7] != '-' || month < 1 || month > 12 || day < 1 ||
        day > days_in_month(year, month)) {
        return false;
    }
    if (s[10] != 'T' && s[10] != 't') return false;
    const int hour = digits(s, 11, 2);
    const int minute = digits(s, 14, 2);
    const int second = digits(s, 17, 2);
    // A second of 60 is admitted for a leap second.
    if (hour < 0 || hour > 23 || s[13] != ':' || minute < 0 || minute > 59 || s[16] != ':' ||
        second < 0 || second > 60) {
        return false;
    }
    std::size_t at = 19;
    // A fraction may have any number of digits but at least one: "05." followed by an offset
    // fails.
    if (s[at] == '.') {
        const std::size_t start = ++at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
        if (at == start) return false;
    }
    // The offset is required, so text ending after the seconds or fraction fails.
    if (at >= s.size()) return false;
    if (s[at] == 'Z' || s[at] == 'z') return at + 1 == s.size();
    if (s[at] != '+' && s[at] != '-') return false;
    const int offset_hour = digits(s, at + 1, 2);
    const int offset_minute = digits(s, at + 4, 2);
    // A numeric offset must be exactly ±HH:MM and end the text, as in "+08:00"; the size test
    // comes first, so s[at + 3] is in range.
    return at + 6 == s.size() && offset_hour >= 0 && offset_hour <= 23 && s[at + 3] == ':' &&
           offset_minute >= 0 && offset_minute <= 59;
}

}  // namespace lumora::update
