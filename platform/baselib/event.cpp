// The wake-up signal: a flag under a lock with a condition to wait on.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/baselib/baselib.h"

struct QB_EVENT {
    std::mutex lock;
    std::condition_variable changed;
    bool set = false;
};

extern "C" QB_API QB_EVENT* qb_event_create(void) {
    return new (std::nothrow) QB_EVENT;
}

extern "C" QB_API void qb_event_destroy(QB_EVENT* e) {
    delete e;
}

extern "C" QB_API void qb_event_set(QB_EVENT* e) {
    if (e == nullptr)
        return;
    {
        // Setting the flag under the lock keeps a waiter from missing it between testing the flag
        // and going to sleep.
        std::lock_guard<std::mutex> hold(e->lock);
        e->set = true;
    }
    e->changed.notify_one();
}

extern "C" QB_API int qb_event_wait(QB_EVENT* e, unsigned ms) {
    if (e == nullptr)
        return 0;
    std::unique_lock<std::mutex> hold(e->lock);
    // The flag is tested before sleeping, so an earlier set returns at once, and a spurious
    // wake-up resumes the wait.
    bool woken = e->changed.wait_for(hold, std::chrono::milliseconds(ms), [e] { return e->set; });
    // Each wait consumes the signal: two sets before one wait count once.
    e->set = false;
    return woken ? 1 : 0;
}
