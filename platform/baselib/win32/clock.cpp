// Wall-clock time and its local reading.
#include "platform/baselib/baselib.h"

#include <ctime>
#include <windows.h>

extern "C" QB_API int64_t qb_time_now(void) {
    return static_cast<int64_t>(std::time(nullptr));
}

extern "C" QB_API int qb_local_time(int64_t t, struct tm* out) {
    if (out == nullptr) {
        return 0;
    }
    time_t when = static_cast<time_t>(t);
    // localtime_s: the worker and the user-interface thread ask at the same time.
    if (localtime_s(out, &when) != 0) {
        *out = tm{};
        return 0;
    }
    return 1;
}

extern "C" QB_API long qb_process_id(void) {
    return static_cast<long>(GetCurrentProcessId());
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
