// One generator per process, shared by every thread behind a lock.  It is
// seeded from the system's entropy source, so names built from its numbers
// differ between runs and between processes started at the same moment.
#include "platform/baselib/baselib.h"

#include <mutex>
#include <random>

#include "platform/baselib/entropy.h"

namespace {

std::mutex g_lock;
std::mt19937_64 g_engine;
bool g_seeded = false;

// Caller holds g_lock.
void seed_locked() {
    std::seed_seq seq{qb_baselib::entropy_seed(), qb_baselib::entropy_seed()};
    g_engine.seed(seq);
    g_seeded = true;
}

} // namespace

extern "C" QB_API void g_randomize(void) {
    std::lock_guard<std::mutex> hold(g_lock);
    seed_locked();
}

extern "C" QB_API int g_random(int range) {
    if (range < 1) {
        return 0;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    // A caller that forgot to seed still gets unpredictable numbers.
    if (!g_seeded) {
        seed_locked();
    }
    std::uniform_int_distribution<int> pick(0, range - 1);
    return pick(g_engine);
}
