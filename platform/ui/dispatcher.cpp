// One thread at a time touches the window tree.  The tree lock is held by
// whoever works on the tree: the UI thread while it carries out queued work,
// or a caller's thread when no loop runs.  The lock counts re-entries (window
// procedures call back into the layer) and can be let go whole while a loop
// waits, even from inside nested loops.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/ui/ui_internal.h"
#include "platform/ui/ui_thread.h"

namespace qui_impl {
namespace {

class TreeLock {
  public:
    void lock() {
        std::unique_lock<std::mutex> l(m_);
        auto me = std::this_thread::get_id();
        if (depth_ > 0 && owner_ == me) {
            ++depth_;
            return;
        }
        free_.wait(l, [&] { return depth_ == 0; });
        owner_ = me;
        depth_ = 1;
    }
    void unlock() {
        std::lock_guard<std::mutex> l(m_);
        if (--depth_ == 0) {
            owner_ = std::thread::id();
            free_.notify_all();
        }
    }
    // Lets go of every level this thread holds; returns how many.
    int release_all() {
        std::lock_guard<std::mutex> l(m_);
        int held = depth_;
        depth_ = 0;
        owner_ = std::thread::id();
        free_.notify_all();
        return held;
    }
    void reacquire(int levels) {
        std::unique_lock<std::mutex> l(m_);
        free_.wait(l, [&] { return depth_ == 0; });
        owner_ = std::this_thread::get_id();
        depth_ = levels;
    }

  private:
    std::mutex m_;
    std::condition_variable free_;
    std::thread::id owner_;
    int depth_ = 0;
};

struct Task {
    std::function<void()> work;
    bool done = false;
};

struct Dispatcher {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::shared_ptr<Task>> queue;
    bool running = false;
    std::thread::id ui_thread;
    bool quit = false;
    int quit_code = 0;
};

TreeLock& tree_lock() {
    static TreeLock lock;
    return lock;
}

Dispatcher& dispatcher() {
    static Dispatcher d;
    return d;
}

thread_local Task* t_current = nullptr;
thread_local int t_held = 0; // levels of the tree lock this thread holds

struct Held {
    Held() {
        tree_lock().lock();
        ++t_held;
    }
    ~Held() {
        --t_held;
        tree_lock().unlock();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

void finish(Task& task) {
    Dispatcher& d = dispatcher();
    std::lock_guard<std::mutex> l(d.m);
    if (!task.done) {
        task.done = true;
        d.cv.notify_all();
    }
}

// Runs a task with the tree lock held; the caller holds a reference to it.
void execute(const std::shared_ptr<Task>& task) {
    Held held;
    Task* outer = t_current;
    t_current = task.get();
    try {
        task->work();
    } catch (...) {
        // A failing piece of work must not take the UI thread down; its caller
        // sees the default result.
    }
    t_current = outer;
    finish(*task);
}

// Carries out what is queued; returns the count.
int drain_queue() {
    Dispatcher& d = dispatcher();
    int n = 0;
    for (;;) {
        std::shared_ptr<Task> task;
        {
            std::lock_guard<std::mutex> l(d.m);
            if (d.queue.empty())
                return n;
            task = d.queue.front();
            d.queue.pop_front();
        }
        execute(task);
        ++n;
    }
}

// Waits, with the tree lock let go, until work arrives or quit is asked.
// What a nested loop waits for changes only through queued work.
void wait_for_work() {
    Dispatcher& d = dispatcher();
    int levels = tree_lock().release_all();
    {
        std::unique_lock<std::mutex> l(d.m);
        d.cv.wait(l, [&] { return !d.queue.empty() || d.quit; });
    }
    tree_lock().reacquire(levels);
}

// The loop body shared by the outer loop and the nested (modal) ones.  The
// caller holds the tree lock.  Returns false when a quit ended it.
bool loop_until(const std::function<bool()>& done) {
    Dispatcher& d = dispatcher();
    for (;;) {
        drain_queue();
        {
            std::lock_guard<std::mutex> l(d.m);
            if (d.quit)
                return false;
        }
        if (done && done())
            return true;
        paint_pending();
        bool idle;
        {
            std::lock_guard<std::mutex> l(d.m);
            idle = d.queue.empty();
        }
        if (idle && !(done && done()))
            wait_for_work();
    }
}

bool claim_loop() {
    Dispatcher& d = dispatcher();
    std::lock_guard<std::mutex> l(d.m);
    if (d.running)
        return false;
    d.running = true;
    d.ui_thread = std::this_thread::get_id();
    d.quit = false;
    d.cv.notify_all();
    return true;
}

void release_loop() {
    Dispatcher& d = dispatcher();
    {
        std::lock_guard<std::mutex> l(d.m);
        d.running = false;
        d.ui_thread = std::thread::id();
    }
    // Work queued before the loop ended still gets done, now on this thread.
    drain_queue();
}

std::thread& ui_thread_object() {
    static std::thread t;
    return t;
}

} // namespace

void run_on_ui(std::function<void()> work) {
    auto task = std::make_shared<Task>();
    task->work = std::move(work);
    Dispatcher& d = dispatcher();
    // A thread that holds the tree already (window procedures calling back)
    // goes on itself: waiting for another thread would wait for itself.
    if (t_held == 0) {
        std::unique_lock<std::mutex> l(d.m);
        if (d.running && d.ui_thread != std::this_thread::get_id()) {
            d.queue.push_back(task);
            d.cv.notify_all();
            d.cv.wait(l, [&] { return task->done; });
            return;
        }
    }
    execute(task);
}

void reply_now() {
    if (t_current != nullptr)
        finish(*t_current);
}

bool run_nested_loop(const std::function<bool()>& done) {
    Dispatcher& d = dispatcher();
    bool owner = false;
    {
        std::lock_guard<std::mutex> l(d.m);
        if (d.running && d.ui_thread != std::this_thread::get_id())
            return false;
        if (!d.running) {
            d.running = true;
            d.ui_thread = std::this_thread::get_id();
            d.quit = false;
            owner = true;
        }
    }
    Held held;
    bool ok = loop_until(done);
    if (owner)
        release_loop();
    return ok;
}

} // namespace qui_impl

using namespace qui_impl;

extern "C" UI_API int ui_run_loop(void) {
    if (!claim_loop())
        return -1;
    Dispatcher& d = dispatcher();
    {
        Held held;
        loop_until(nullptr);
    }
    int code;
    {
        std::lock_guard<std::mutex> l(d.m);
        code = d.quit_code;
        d.quit = false;
    }
    release_loop();
    return code;
}

extern "C" UI_API int ui_pump(void) {
    Dispatcher& d = dispatcher();
    {
        std::lock_guard<std::mutex> l(d.m);
        if (d.running && d.ui_thread != std::this_thread::get_id())
            return -1;
    }
    Held held;
    int n = drain_queue();
    return n + paint_pending();
}

extern "C" UI_API void ui_quit(int code) {
    Dispatcher& d = dispatcher();
    std::lock_guard<std::mutex> l(d.m);
    d.quit = true;
    d.quit_code = code;
    d.cv.notify_all();
}

extern "C" UI_API int ui_is_ui_thread(void) {
    Dispatcher& d = dispatcher();
    std::lock_guard<std::mutex> l(d.m);
    return d.running && d.ui_thread == std::this_thread::get_id() ? 1 : 0;
}

extern "C" UI_API int ui_loop_running(void) {
    Dispatcher& d = dispatcher();
    std::lock_guard<std::mutex> l(d.m);
    return d.running ? 1 : 0;
}

extern "C" UI_API int ui_start_thread(void) {
    if (ui_loop_running() || ui_thread_object().joinable())
        return 0;
    ui_thread_object() = std::thread([] { ui_run_loop(); });
    Dispatcher& d = dispatcher();
    std::unique_lock<std::mutex> l(d.m);
    d.cv.wait(l, [&] { return d.running; });
    return 1;
}

extern "C" UI_API void ui_stop_thread(void) {
    if (!ui_thread_object().joinable())
        return;
    ui_quit(0);
    ui_thread_object().join();
}
