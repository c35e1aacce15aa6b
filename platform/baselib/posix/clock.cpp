// The local reading of a time, the monotonic clock and the process id: each
// system has its own call.
#include "platform/baselib/baselib.h"

#include <ctime>
#include <unistd.h>

extern "C" QB_API int qb_local_time(int64_t t, struct tm* out) {
    if (out == nullptr) {
        return 0;
    }
    time_t when = static_cast<time_t>(t);
    // localtime_r: the worker and the user-interface thread ask at the same time.
    if (localtime_r(&when, out) == nullptr) {
        *out = tm{};
        return 0;
    }
    return 1;
}

extern "C" QB_API int64_t qb_monotonic_ms(void) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

extern "C" QB_API long qb_process_id(void) {
    return static_cast<long>(getpid());
}
