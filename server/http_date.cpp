/*
 * Formats the current UTC time as HTTP date text, kept in thread-local storage so that calls
 * within one second on a thread reuse it without locking.
 */
#include "server/http_date.h"

#include <cstdio>
#include <ctime>

namespace zav {
namespace {

// Fixed English names: the HTTP date format does not follow the user's locale.
constexpr const char* WEEKDAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string_view http_date_now() {
    thread_local std::time_t cached_second = -1;
    // The text takes 29 characters and a terminating null.
    thread_local char text[40];
    thread_local int length = 0;

    std::time_t now = std::time(nullptr);
    // Inequality, so a clock set back also refreshes the text.
    if (now != cached_second) {
        std::tm utc{};
        gmtime_r(&now, &utc);
        // tm_year counts from 1900 and tm_mon from 0: 126 and 11 give "Dec 2026".
        length = std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", WEEKDAYS[utc.tm_wday],
                               utc.tm_mday, MONTHS[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                               utc.tm_sec);
        cached_second = now;
    }
    return {text, static_cast<std::size_t>(length)};
}

}  // namespace zav
