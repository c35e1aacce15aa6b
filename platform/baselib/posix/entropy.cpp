#include "platform/baselib/entropy.h"

#include <ctime>
#include <sys/random.h>
#include <unistd.h>

namespace qb_baselib {

uint64_t entropy_seed() {
    uint64_t seed = 0;
    if (getrandom(&seed, sizeof seed, 0) == static_cast<ssize_t>(sizeof seed)) {
        return seed;
    }
    // No entropy source at all (very old kernel, seccomp).
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<uint64_t>(now.tv_sec) << 32) ^ static_cast<uint64_t>(now.tv_nsec) ^
           (static_cast<uint64_t>(getpid()) << 16);
}

} // namespace qb_baselib
