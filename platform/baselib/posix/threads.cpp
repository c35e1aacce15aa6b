// Threads, sleeping and the plain lock.
#include "platform/baselib/baselib.h"

#include <cerrno>
#include <ctime>
#include <new>
#include <pthread.h>
#include <unistd.h>

namespace {

// Thread-local storage (OpenSSL keeps a good deal per thread) and the shadow
// frames of the address sanitizer come out of the thread's stack; below this
// a thread asked for with a "small" stack overflows before it does any work.
const size_t kMinStack = 512 * 1024;

struct START {
    qb_thread_fn fn;
    void* arg;
};

void* trampoline(void* raw) {
    START start = *static_cast<START*>(raw);
    delete static_cast<START*>(raw);
    start.fn(start.arg);
    return nullptr;
}

size_t stack_for(unsigned requested) {
    size_t size = requested < kMinStack ? kMinStack : requested;
    long page = sysconf(_SC_PAGESIZE);
    size_t unit = page > 0 ? static_cast<size_t>(page) : 4096;
    return (size + unit - 1) / unit * unit;
}

bool launch(START* start, unsigned stack_size) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        return false;
    }
    pthread_t id;
    bool ok = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
              pthread_attr_setstacksize(&attr, stack_for(stack_size)) == 0 &&
              pthread_create(&id, &attr, trampoline, start) == 0;
    pthread_attr_destroy(&attr);
    return ok;
}

} // namespace

extern "C" QB_API int qb_start_thread(qb_thread_fn fn, void* arg, unsigned stack_size) {
    if (fn == nullptr) {
        return 0;
    }
    auto* start = new (std::nothrow) START{fn, arg};
    if (start == nullptr) {
        return 0;
    }
    if (!launch(start, stack_size)) {
        delete start;
        return 0;
    }
    return 1;
}

extern "C" QB_API void qb_sleep_ms(unsigned ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
