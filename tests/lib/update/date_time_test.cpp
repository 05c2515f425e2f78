/*
 * Checks is_rfc3339_date_time. An accepted text needs a full date, a 'T', a time and an offset;
 * lowercase t and z, fractions, leap days and a 60th second are all allowed.
 */
#include <gtest/gtest.h>

#include "lib/update/date_time.hpp"

namespace lumora::update {
namespace {

TEST(Rfc3339DateTime, AcceptsDateTimesWithAnOffset) {
    for (const char* text : {"2026-01-02T03:04:05Z", "2026-01-02t03:04:05z", "2026-01-02T03:04:05.123456Z",
                             "2026-01-02T03:04:05+08:00", "2026-01-02T03:04:05-05:30",
                             "2024-02-29T00:00:00Z", "2016-12-31T23:59:60Z"}) {
        EXPECT_TRUE(is_rfc3339_date_time(text)) << text;
    }
}

TEST(Rfc3339DateTime, RejectsEverythingElse) {
    // Rejected: a missing time or offset, a space separator, impossible dates such as 29 February
    // in 2026 or 1900 (a century year not divisible by 400), out-of-range fields, an empty
    // fraction, an offset without a colon or of 24 hours, and trailing space.
    for (const char* text : {"", "next tuesday", "2026-01-02", "2026-01-02T03:04:05",
                             "2026-01-02 03:04:05Z", "2026-13-02T03:04:05Z", "2026-02-29T00:00:00Z",
                             "1900-02-29T00:00:00Z", "2026-04-31T00:00:00Z", "2026-01-00T00:00:00Z",
                             "2026-01-02T24:00:00Z", "2026-01-02T03:60:00Z", "2026-01-02T03:04:61Z",
                             "2026-01-02T03:04:05.Z", "2026-01-02T03:04:05+0800", "2026-01-02T03:04:05+24:00",
                             "2026-01-02T03:04:05Z ", "26-01-02T03:04:05Z", "2026/01/02T03:04:05Z"}) {
        EXPECT_FALSE(is_rfc3339_date_time(text)) << text;
    }
}

}  // namespace
}  // namespace lumora::update
