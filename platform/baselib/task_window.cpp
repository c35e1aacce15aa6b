// Tasks run beside the caller, their ends taken back in the order they were
// started.  A caller whose calls each wait for the device (a job stored with a
// sync) hands them over and goes on; the waits of several then overlap, and a
// callee that gathers them (one sync for many) can.  Light tasks, and a caller
// that asks for it, stay on the processor the window was opened on: they wake
// each other for every task, and the scheduler would start each woken thread
// on an idle processor of its own.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/baselib/baselib.h"
#include "platform/baselib/processor_place.h"

namespace {

struct Task {
    QB_TASK run = nullptr;
    void* arg = nullptr;
    int result = 0;
    bool done = false;
    bool light = false;
};

} // namespace

struct QB_TASK_WINDOW {
    std::mutex mutex;
    std::condition_variable wanted; // a task waits to be started, or the window closes
    std::condition_variable ended;  // a task ended
    std::deque<Task> tasks;         // added and not taken, oldest first
    size_t unstarted = 0;           // the last tasks of the deque
    bool closing = false;
    // Threads are started as tasks need them, up to the window's size: a
    // window of sixteen for a poll of one message starts one.
    size_t most_threads = 0;
    size_t idle = 0; // started threads waiting for a task
    std::vector<std::thread> threads;
    qb_internal::ProcessorPlace place = qb_internal::ProcessorPlace::of_caller();
    bool caller_kept = false;

    // A thread is moved only when the kind of its task changes: a run of
    // light tasks costs no call.  kept: 1 on the processor, 0 free, -1 not
    // known yet (a thread started while its opener was kept starts kept too
    // on some systems).  The move is made without the lock: it can switch
    // the thread to another processor.
    void place_for(const Task& task, int& kept, std::unique_lock<std::mutex>& hold) const {
        int wanted = task.light ? 1 : 0;
        if (wanted == kept || !place.valid())
            return;
        hold.unlock();
        if (place.keep_caller(task.light))
            kept = wanted;
        hold.lock();
    }

    // Runs the task with the lock let go; the lock is held again on return.
    static void run(Task& task, std::unique_lock<std::mutex>& hold) {
        hold.unlock();
        int result = task.run(task.arg);
        hold.lock();
        task.result = result;
        task.done = true;
    }

    void work() {
        int kept = -1;
        std::unique_lock<std::mutex> hold(mutex);
        for (;;) {
            idle++;
            wanted.wait(hold, [this] { return closing || unstarted > 0; });
            idle--;
            if (unstarted == 0)
                return;
            // A deque's elements stay where they are while others are added
            // at the back or taken from the front.
            Task& task = tasks[tasks.size() - unstarted];
            unstarted--;
            place_for(task, kept, hold);
            run(task, hold);
            // Only the oldest task's end is waited for (take); the others'
            // would wake the taker for nothing, many times a batch.
            if (&task == &tasks.front())
                ended.notify_all();
        }
    }
};

extern "C" QB_API QB_TASK_WINDOW* qb_task_window_open(int threads) {
    auto* window = new QB_TASK_WINDOW;
    window->most_threads = threads > 0 ? static_cast<size_t>(threads) : 0;
    return window;
}

namespace {

// True when a thread will take the task just added: an idle one, or one
// started now.  Fewer threads than asked for, or none, when the system has
// no more to give.
bool thread_for_new_task(QB_TASK_WINDOW* window) {
    if (window->idle >= window->unstarted || window->threads.size() >= window->most_threads)
        return !window->threads.empty();
    try {
        window->threads.emplace_back([window] { window->work(); });
    } catch (...) {
    }
    return !window->threads.empty();
}

int add_task(QB_TASK_WINDOW* window, QB_TASK run, void* arg, bool light) {
    if (window == nullptr || run == nullptr)
        return 0;
    std::unique_lock<std::mutex> hold(window->mutex);
    try {
        window->tasks.push_back(Task{run, arg, 0, false, light});
    } catch (...) {
        return 0;
    }
    window->unstarted++;
    if (!thread_for_new_task(window)) { // no thread at all: the task runs here
        window->unstarted--;
        QB_TASK_WINDOW::run(window->tasks.back(), hold);
        return 1;
    }
    window->wanted.notify_one();
    return 1;
}

} // namespace

extern "C" QB_API int qb_task_window_add(QB_TASK_WINDOW* window, QB_TASK run, void* arg) {
    return add_task(window, run, arg, false);
}

extern "C" QB_API int qb_task_window_add_light(QB_TASK_WINDOW* window, QB_TASK run, void* arg) {
    return add_task(window, run, arg, true);
}

extern "C" QB_API void qb_task_window_keep_caller(QB_TASK_WINDOW* window, int keep) {
    if (window == nullptr || window->caller_kept == (keep != 0) || !window->place.valid())
        return;
    if (window->place.keep_caller(keep != 0))
        window->caller_kept = keep != 0;
}

extern "C" QB_API int qb_task_window_pending(QB_TASK_WINDOW* window) {
    if (window == nullptr)
        return 0;
    std::lock_guard<std::mutex> hold(window->mutex);
    return static_cast<int>(window->tasks.size());
}

extern "C" QB_API int qb_task_window_take(QB_TASK_WINDOW* window, void** arg, int* result) {
    if (window == nullptr)
        return 0;
    std::unique_lock<std::mutex> hold(window->mutex);
    if (window->tasks.empty())
        return 0;
    window->ended.wait(hold, [window] { return window->tasks.front().done; });
    Task task = window->tasks.front();
    window->tasks.pop_front();
    if (arg != nullptr)
        *arg = task.arg;
    if (result != nullptr)
        *result = task.result;
    return 1;
}

extern "C" QB_API void qb_task_window_close(QB_TASK_WINDOW* window) {
    if (window == nullptr)
        return;
    {
        std::lock_guard<std::mutex> hold(window->mutex);
        window->closing = true;
    }
    window->wanted.notify_all();
    // Tasks not yet started are still run: each may own what its argument holds.
    for (auto& thread : window->threads)
        thread.join();
    qb_task_window_keep_caller(window, 0);
    delete window;
}
