// Wall-clock time and its local reading, and the monotonic clock.
#include "platform/baselib/baselib.h"

#include <ctime>

extern "C" QB_API int64_t qb_time_now(void) {
    return static_cast<int64_t>(std::time(nullptr));
}

extern "C" QB_API int64_t qb_monotonic_ms(void) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

extern "C" QB_API void qb_local_hms(int64_t t, int* hour, int* minute, int* second) {
    time_t when = static_cast<time_t>(t);
    tm parts{};
    // localtime_r: the worker and the user-interface thread ask at the same time.
    if (localtime_r(&when, &parts) == nullptr) {
        parts = tm{};
    }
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
