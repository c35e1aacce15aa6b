/*
 * Turns a moment into local calendar fields and its UTC offset, and from these makes header dates
 * and byte records. local_time does the conversion for all of them. ReadingText keeps its last
 * text and calls its formatter again only when the moment or the offset has changed.
 */
#include "host/date_text.h"

#include <cstdio>

#include "platform/baselib/baselib.h"

namespace qhost {

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long long days_from_civil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, so that a leap day falls at the end; January and February
    // belong to the year before.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted to round down: -1 gives era
    // -1.
    long long era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = static_cast<unsigned>(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01, era 4 and doe 135080 give 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

} // namespace

std::tm local_time(std::time_t t, long* utc_offset_seconds) {
    std::tm tm{};
    qb_local_time(static_cast<int64_t>(t), &tm);
    // At t = 0, a local reading of 01:00 on 1970-01-01 gives 3600; zones behind UTC give a
    // negative offset.
    if (utc_offset_seconds != nullptr) {
        // The local reading taken as if it were UTC, less the moment itself:
        // what the zone adds, daylight saving included, on every platform.
        long long local_seconds =
            days_from_civil(tm.tm_year + 1900LL, static_cast<unsigned>(tm.tm_mon + 1),
                            static_cast<unsigned>(tm.tm_mday)) *
                86400LL +
            tm.tm_hour * 3600LL + tm.tm_min * 60LL + tm.tm_sec;
        *utc_offset_seconds = static_cast<long>(local_seconds - static_cast<long long>(t));
    }
    return tm;
}

// The pointer leads to the object's own buffer, which a later call may overwrite.
const char* ReadingText::of(std::time_t t) {
    long offset = 0;
    std::tm tm = local_time(t, &offset);
    // The local reading is the moment moved by the offset: the two make the key.
    if (!made_ || t != moment_ || offset != utc_offset_) {
        format_(tm, offset, text_, sizeof text_);
        moment_ = t;
        utc_offset_ = offset;
        made_ = true;
    }
    return text_;
}

namespace {

void format_rfc5322(const std::tm& tm, long utc_offset, char* text, size_t size) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // An offset of -12600 seconds becomes -210 minutes, then '-' and 210, printed as "-0330".
    long offset = utc_offset / 60;
    char sign = offset < 0 ? '-' : '+';
    if (offset < 0)
        offset = -offset;
    std::snprintf(text, size, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[tm.tm_wday % 7],
                  tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec, sign, offset / 60, offset % 60);
}

} // namespace

std::string rfc5322_date(std::time_t t) {
    // One cache for each thread, so no lock is needed; the caller gets a copy of the text.
    thread_local ReadingText date(format_rfc5322);
    return date.of(t);
}

void fill_host_date_time(std::time_t t, HOST_DATE_TIME* record) {
    std::tm tm = local_time(t, nullptr);
    record->day = static_cast<uint8_t>(tm.tm_mday);
    record->month = static_cast<uint8_t>(tm.tm_mon + 1);
    // tm_year counts from 1900, so 2024 is stored as 124.
    record->year = static_cast<uint8_t>(tm.tm_year & 0xFF);
    record->hour = static_cast<uint8_t>(tm.tm_hour);
    record->minute = static_cast<uint8_t>(tm.tm_min);
    record->second = static_cast<uint8_t>(tm.tm_sec);
    record->weekday = static_cast<uint8_t>(tm.tm_wday);
    record->reserved = 0;
}

} // namespace qhost
