// The plain lock, for the few places where threads meet.
#include "platform/baselib/baselib.h"

#include <mutex>
#include <new>

struct QB_MUTEX {
    std::mutex lock;
};

extern "C" QB_API QB_MUTEX* qb_mutex_create(void) {
    return new (std::nothrow) QB_MUTEX;
}

extern "C" QB_API void qb_mutex_destroy(QB_MUTEX* m) {
    delete m;
}

extern "C" QB_API void qb_mutex_lock(QB_MUTEX* m) {
    if (m != nullptr) {
        m->lock.lock();
    }
}

extern "C" QB_API void qb_mutex_unlock(QB_MUTEX* m) {
    if (m != nullptr) {
        m->lock.unlock();
    }
}
