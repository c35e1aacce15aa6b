/*
 * Draws a 64-bit seed from the system's random generator and, when that call fails, mixes
 * performance counter, process id and tick count, without telling the caller which happened.
 */
#include "platform/baselib/entropy.h"

#include <windows.h>

#include <bcrypt.h>

namespace qb_baselib {

uint64_t entropy_seed() {
    uint64_t seed = 0;
    if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&seed), sizeof seed,
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0) {
        return seed;
    }
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    return static_cast<uint64_t>(counter.QuadPart) ^
           (static_cast<uint64_t>(GetCurrentProcessId()) << 16) ^
           (static_cast<uint64_t>(GetTickCount()) << 40);
}

} // namespace qb_baselib
