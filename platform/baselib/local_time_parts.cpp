// The wall clock, and a time's local hours, minutes and seconds; the local
// reading itself is each back end's (qb_local_time).
#include "platform/baselib/baselib.h"

#include <ctime>

extern "C" QB_API int64_t qb_time_now(void) {
    return static_cast<int64_t>(std::time(nullptr));
}

extern "C" QB_API void qb_local_hms(int64_t t, int* hour, int* minute, int* second) {
    tm parts{};
    qb_local_time(t, &parts);
    if (hour != nullptr) {
        *hour = parts.tm_hour;
    }
    if (minute != nullptr) {
        *minute = parts.tm_min;
    }
    if (second != nullptr) {
        *second = parts.tm_sec;
    }
}
