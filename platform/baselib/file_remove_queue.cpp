// Removing files behind the caller's back.  Freeing a file's blocks can wait
// for the device (a discard issued at once), and freeing the pages of a large
// file takes milliseconds: threads of the queue's own take those waits instead.
// A file to be emptied keeps its place on the disk under another name: its
// blocks are freed, but not the file itself, which a later one can take.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/baselib/baselib.h"

struct QB_REMOVE_QUEUE {
    std::mutex mutex;
    std::condition_variable wanted; // a file waits, or the queue closes
    std::condition_variable done;   // a thread finished a file
    struct Request {
        int ticket;
        std::string path;
        std::string emptied; // empty: removed
        int64_t bytes;
    };
    std::deque<Request> waiting;
    int64_t waiting_bytes = 0;
    std::deque<int> failed; // in ticket order
    int issued = 0;         // tickets given
    int finished = 0;       // removals done
    bool closing = false;
    // Threads asleep for want of files.  One is woken only once a few files
    // wait, or a large one, or someone waits for them: a thread that is
    // removing takes every file added meanwhile, and small files come slower
    // than they go, so a wake-up for each would cost every file a switch.
    int idle = 0;
    static constexpr size_t kWakeAt = 32;
    // Large files are freed by several threads at once, so that the last
    // of a run's big messages does not wait for all the others' pages.
    static constexpr int64_t kLargeBytes = 1024 * 1024;
    static constexpr size_t kMostThreads = 4;
    std::vector<std::thread> threads;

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
            failed.insert(std::upper_bound(failed.begin(), failed.end(), ticket), ticket);
        finished++;
    }

    // False when no thread could be started.
    bool start_thread() {
        try {
            threads.emplace_back([this] { run(); });
            return true;
        } catch (...) {
            return false;
        }
    }

    // Called with the mutex held, after a file was added.
    void stir() {
        bool large = waiting_bytes >= kLargeBytes;
        if (idle > 0) {
            if (large || waiting.size() >= kWakeAt)
                wanted.notify_one();
        } else if (large && threads.size() < kMostThreads) {
            start_thread(); // without it the threads there take the file later
        }
    }

    void run() {
        std::unique_lock<std::mutex> hold(mutex);
        for (;;) {
            idle++;
            wanted.wait(hold, [this] { return closing || !waiting.empty(); });
            idle--;
            if (waiting.empty())
                return;
            Request request = std::move(waiting.front());
            waiting.pop_front();
            waiting_bytes -= request.bytes;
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
    std::lock_guard<std::mutex> hold(queue->mutex);
    queue->start_thread(); // none: removed at once, one after the other
    return queue;
}

namespace {

int add_request(QB_REMOVE_QUEUE* queue, const char* path, const char* emptied, int64_t bytes) {
    if (queue == nullptr || path == nullptr)
        return 0;
    bytes = std::max<int64_t>(bytes, 0);
    std::lock_guard<std::mutex> hold(queue->mutex);
    int ticket = ++queue->issued;
    if (queue->threads.empty()) {
        queue->record(ticket, QB_REMOVE_QUEUE::dispose(path, emptied));
        return ticket;
    }
    try {
        queue->waiting.push_back({ticket, path, emptied != nullptr ? emptied : "", bytes});
    } catch (...) {
        queue->record(ticket,
                      QB_REMOVE_QUEUE::dispose(path, emptied)); // no memory to queue it: now
        return ticket;
    }
    queue->waiting_bytes += bytes;
    queue->stir();
    return ticket;
}

} // namespace

extern "C" QB_API int qb_remove_queue_add(QB_REMOVE_QUEUE* queue, const char* path, int64_t bytes) {
    return add_request(queue, path, nullptr, bytes);
}

extern "C" QB_API int qb_remove_queue_add_emptied(QB_REMOVE_QUEUE* queue, const char* path,
                                                  const char* emptied_path, int64_t bytes) {
    if (emptied_path == nullptr)
        return 0;
    return add_request(queue, path, emptied_path, bytes);
}

extern "C" QB_API int qb_remove_queue_failure(QB_REMOVE_QUEUE* queue, int wait) {
    if (queue == nullptr)
        return 0;
    std::unique_lock<std::mutex> hold(queue->mutex);
    if (wait) {
        if (queue->idle > 0 && !queue->waiting.empty())
            queue->wanted.notify_all();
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
    {
        std::lock_guard<std::mutex> hold(queue->mutex);
        queue->closing = true;
    }
    queue->wanted.notify_all();
    for (std::thread& thread : queue->threads)
        thread.join();
    delete queue;
}
