// Dates as mail headers write them, and the host's date-time record.
#pragma once

#include <ctime>
#include <string>

#include "module/qpmi_records.h"

namespace qhost {

// "Tue, 22 Dec 2026 18:03:37 +0100": English names whatever the locale, the
// local time with its numeric zone.
std::string rfc5322_date(std::time_t t);

// The local time of t, and how far it is ahead of UTC in seconds.
std::tm local_time(std::time_t t, long* utc_offset_seconds);
// The local time of t and its zone's offset, as one value: texts made from
// one reading need not be made again for an equal one.
struct LocalReading {
    std::tm tm{};
    long utc_offset = 0;
};
LocalReading local_reading(std::time_t t);
bool operator==(const LocalReading& a, const LocalReading& b);

// The local time of t in the 8-byte record.
void fill_host_date_time(std::time_t t, HOST_DATE_TIME* record);

} // namespace qhost
