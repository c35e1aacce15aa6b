#include "host/web/web_task_queue.h"

namespace qweb {

namespace {

thread_local bool t_overflow = false;

} // namespace

// Every worker counts as idle from the start: a connection that comes before
// a new thread first waits is still queued for it.
BoundedTaskQueue::BoundedTaskQueue(int workers) : idle_(workers) {
    for (int i = 0; i < workers; ++i)
        threads_.emplace_back([this] { work(); });
}

BoundedTaskQueue::~BoundedTaskQueue() {
    shutdown();
}

bool BoundedTaskQueue::overflowing() {
    return t_overflow;
}

void BoundedTaskQueue::enqueue(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ending_ && idle_ > static_cast<int>(jobs_.size())) {
            jobs_.push_back(std::move(fn));
            wake_.notify_one();
            return;
        }
    }
    t_overflow = true;
    fn();
    t_overflow = false;
}

void BoundedTaskQueue::shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ending_ && threads_.empty())
            return;
        ending_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        t.join();
    threads_.clear();
    // Connections accepted in the last moment are still closed properly.
    for (auto& job : jobs_) {
        t_overflow = true;
        job();
        t_overflow = false;
    }
    jobs_.clear();
}

void BoundedTaskQueue::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
        if (jobs_.empty())
            return;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        --idle_;
        lock.unlock();
        job();
        lock.lock();
        ++idle_;
    }
}

} // namespace qweb
