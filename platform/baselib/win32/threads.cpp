// Threads and sleeping.
#include "platform/baselib/baselib.h"

#include <new>
#include <process.h>
#include <windows.h>

namespace {

// As on every platform: a "small" stack asked for is raised to what thread
// start-up and the C++ runtime need.
const unsigned kMinStack = 512 * 1024;

struct START {
    qb_thread_fn fn;
    void* arg;
};

unsigned __stdcall trampoline(void* raw) {
    START start = *static_cast<START*>(raw);
    delete static_cast<START*>(raw);
    start.fn(start.arg);
    return 0;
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
    // _beginthreadex rather than CreateThread, so the C runtime's per-thread
    // data is set up for the new thread.
    uintptr_t handle =
        _beginthreadex(nullptr, stack_size < kMinStack ? kMinStack : stack_size, trampoline, start,
                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle == 0) {
        delete start;
        return 0;
    }
    // Detached: nobody waits for it.
    CloseHandle(reinterpret_cast<HANDLE>(handle));
    return 1;
}

extern "C" QB_API void qb_sleep_ms(unsigned ms) {
    Sleep(ms);
}
