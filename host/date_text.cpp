#include "host/date_text.h"

#include <cstdio>

namespace qhost {

std::string rfc5322_date(std::time_t t) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    localtime_r(&t, &tm);
    long offset = tm.tm_gmtoff / 60;
    char sign = offset < 0 ? '-' : '+';
    if (offset < 0)
        offset = -offset;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                  kDays[tm.tm_wday % 7], tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year + 1900,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, sign, offset / 60, offset % 60);
    return buffer;
}

void fill_host_date_time(std::time_t t, HOST_DATE_TIME* record) {
    std::tm tm{};
    localtime_r(&t, &tm);
    record->day = static_cast<uint8_t>(tm.tm_mday);
    record->month = static_cast<uint8_t>(tm.tm_mon + 1);
    record->year = static_cast<uint8_t>(tm.tm_year & 0xFF);
    record->hour = static_cast<uint8_t>(tm.tm_hour);
    record->minute = static_cast<uint8_t>(tm.tm_min);
    record->second = static_cast<uint8_t>(tm.tm_sec);
    record->weekday = static_cast<uint8_t>(tm.tm_wday);
    record->reserved = 0;
}

} // namespace qhost
