// Removing files behind the caller's back.  Freeing a file's blocks can wait
// for the device (a discard issued at once), which would cost the caller a
// device round per file; one thread of its own takes those waits instead.
// A file to be emptied keeps its place on the disk under another name: its
// blocks are freed, but not the file itself, which a later one can take.
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/baselib/baselib.h"

struct QB_REMOVE_QUEUE {
    std::mutex mutex;
    std::condition_variable wanted; // a file waits, or the queue closes
    std::condition_variable done;   // the thread finished a file
    struct Request {
        int ticket;
        std::string path;
        std::string emptied; // empty: removed
    };
    std::deque<Request> waiting;
    std::deque<int> failed;
    int issued = 0;   // tickets given
    int finished = 0; // removals done, in ticket order
    bool closing = false;
    // The thread sleeps for want of files.  Only then is it woken, and only
    // once a few files wait or someone waits for them: one that is removing
    // takes every file added meanwhile, and files come slower than they go,
    // so a wake-up for each would cost every file a switch to the thread.
    bool idle = false;
    static constexpr size_t kWakeAt = 32;
    std::thread thread;
    bool threaded = false;

    // True when path is gone, emptied or removed.  An emptied file that cannot
    // be cut to nothing is removed: no message stays behind under that name.
    static bool dispose(const char* path, const char* emptied_path) {
        if (emptied_path == nullptr || emptied_path[0] == '\0' ||
            qb_rename_replace(path, emptied_path) == 0)
            return std::remove(path) == 0;
        if (!qb_empty_file_at(emptied_path))
            std::remove(emptied_path);
        return true;
    }

    void record(int ticket, bool ok) {
        if (!ok)
            failed.push_back(ticket);
        finished = ticket;
    }

    void run() {
        std::unique_lock<std::mutex> hold(mutex);
        for (;;) {
            idle = true;
            wanted.wait(hold, [this] { return closing || !waiting.empty(); });
            idle = false;
            if (waiting.empty())
                return;
            Request request = std::move(waiting.front());
            waiting.pop_front();
            hold.unlock();
            bool ok = dispose(request.path.c_str(), request.emptied.c_str());
            hold.lock();
            record(request.ticket, ok);
            done.notify_all();
        }
    }
};

extern "C" QB_API QB_REMOVE_QUEUE* qb_remove_queue_open(void) {
    auto* queue = new QB_REMOVE_QUEUE;
    try {
        queue->thread = std::thread([queue] { queue->run(); });
        queue->threaded = true;
    } catch (...) {
        queue->threaded = false; // removed at once, one after the other
    }
    return queue;
}

namespace {

int add_request(QB_REMOVE_QUEUE* queue, const char* path, const char* emptied) {
    if (queue == nullptr || path == nullptr)
        return 0;
    std::unique_lock<std::mutex> hold(queue->mutex);
    int ticket = ++queue->issued;
    if (!queue->threaded) {
        queue->record(ticket, QB_REMOVE_QUEUE::dispose(path, emptied));
        return ticket;
    }
    try {
        queue->waiting.push_back({ticket, path, emptied != nullptr ? emptied : ""});
    } catch (...) {
        queue->record(ticket,
                      QB_REMOVE_QUEUE::dispose(path, emptied)); // no memory to queue it: now
        return ticket;
    }
    bool wake = queue->idle && queue->waiting.size() >= QB_REMOVE_QUEUE::kWakeAt;
    hold.unlock();
    if (wake)
        queue->wanted.notify_one();
    return ticket;
}

} // namespace

extern "C" QB_API int qb_remove_queue_add(QB_REMOVE_QUEUE* queue, const char* path) {
    return add_request(queue, path, nullptr);
}

extern "C" QB_API int qb_remove_queue_add_emptied(QB_REMOVE_QUEUE* queue, const char* path,
                                                  const char* emptied_path) {
    if (emptied_path == nullptr)
        return 0;
    return add_request(queue, path, emptied_path);
}

extern "C" QB_API int qb_remove_queue_failure(QB_REMOVE_QUEUE* queue, int wait) {
    if (queue == nullptr)
        return 0;
    std::unique_lock<std::mutex> hold(queue->mutex);
    if (wait) {
        if (queue->idle && !queue->waiting.empty())
            queue->wanted.notify_one();
        queue->done.wait(hold, [queue] { return queue->finished == queue->issued; });
    }
    if (queue->failed.empty())
        return 0;
    int ticket = queue->failed.front();
    queue->failed.pop_front();
    return ticket;
}

extern "C" QB_API void qb_remove_queue_close(QB_REMOVE_QUEUE* queue) {
    if (queue == nullptr)
        return;
    if (queue->threaded) {
        {
            std::lock_guard<std::mutex> hold(queue->mutex);
            queue->closing = true;
        }
        queue->wanted.notify_one();
        queue->thread.join();
    }
    delete queue;
}
