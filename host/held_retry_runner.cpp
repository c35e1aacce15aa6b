/*
 * Runs the queue's due retries on one thread, once at start and again after each interval.
 */
#include "host/held_retry_runner.h"

#include <chrono>
#include <ctime>

#include "host/job_queue.h"

namespace qhost {

void HeldRetryRunner::start() {
    thread_ = std::thread([this] { run(); });
}

void HeldRetryRunner::stop() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        wake_.notify_one();
    }
    thread_.join();
}

void HeldRetryRunner::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        // Unlocked during the retry so stop() can set the flag meanwhile; the wait's predicate
        // then sees it without needing the notification.
        lock.unlock();
        queue_.retry_due(std::time(nullptr));
        lock.lock();
        wake_.wait_for(lock, std::chrono::milliseconds(interval_ms_), [this] { return stopping_; });
    }
}

} // namespace qhost
