// The local reading of a time, the monotonic clock and the process id: each
// system has its own call.
#include "platform/baselib/baselib.h"

#include <ctime>
#include <windows.h>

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

extern "C" QB_API int64_t qb_monotonic_ms(void) {
    // The performance counter, not the tick count: it is not moved when the
    // wall clock is set either, and it reads in milliseconds, where the tick
    // count moves in steps of 10 to 16 of them.
    LARGE_INTEGER frequency{}, now{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    int64_t per_second = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
    return now.QuadPart / per_second * 1000 + now.QuadPart % per_second * 1000 / per_second;
}

extern "C" QB_API long qb_process_id(void) {
    return static_cast<long>(GetCurrentProcessId());
}
