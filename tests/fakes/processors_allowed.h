// Where the calling thread may run, as the tests of kept threads look at it.
#pragma once

#if defined(__linux__)

#include <sched.h>

namespace qbtest {

struct Allowed {
    int count = 0;      // processors the thread may run on
    int processor = -1; // the one, when count is 1
};

inline Allowed allowed_now() {
    cpu_set_t set;
    CPU_ZERO(&set);
    Allowed a;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return a;
    a.count = CPU_COUNT(&set);
    for (int i = 0; i < CPU_SETSIZE && a.count == 1; i++)
        if (CPU_ISSET(i, &set))
            a.processor = i;
    return a;
}

} // namespace qbtest

#endif
