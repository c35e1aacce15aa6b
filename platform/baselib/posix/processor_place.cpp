/*
 * Records the calling thread's processor and affinity mask, and later pins whichever thread calls
 * to that processor or gives it the recorded mask; off Linux a place stays invalid.
 */
#include <sched.h>

#include "platform/baselib/processor_place.h"

namespace qb_internal {

#if defined(__linux__)
static_assert(ProcessorPlace::kProcessors <= CPU_SETSIZE, "a place fits a cpu_set_t");
#endif

ProcessorPlace ProcessorPlace::of_caller() {
    ProcessorPlace place;
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    int cpu = sched_getcpu();
    // Returning early leaves processor_ at -1, which valid() reports.
    if (cpu < 0 || cpu >= kProcessors || sched_getaffinity(0, sizeof set, &set) != 0)
        return place;
    // Processor 70 lands in word 1, bit 6.
    for (int i = 0; i < kProcessors; i++)
        if (CPU_ISSET(i, &set))
            place.allowed_[i / 64] |= uint64_t{1} << (i % 64);
    place.processor_ = cpu;
#endif
    return place;
}

bool ProcessorPlace::keep_caller(bool on_processor) const {
#if defined(__linux__)
    if (!valid())
        return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (on_processor)
        CPU_SET(processor_, &set);
    else
        for (int i = 0; i < kProcessors; i++)
            if (allowed_[i / 64] & (uint64_t{1} << (i % 64)))
                CPU_SET(i, &set);
    // Pid 0 means the calling thread alone, not its whole process.
    return sched_setaffinity(0, sizeof set, &set) == 0;
#else
    (void)on_processor;
    return false;
#endif
}

} // namespace qb_internal
