#include "host/stats_flusher.h"

#include <chrono>

#include "host/durable_file.h"
#include "host/statistics.h"
#include "host/system_log.h"

namespace qhost {

void StatsFlusher::start() {
    stats_.set_on_change([this] { notify(); });
    thread_ = std::thread([this] { run(); });
}

// Only the first change since the last write wakes the thread: it gathers the
// rest by itself, and a wake-up for each (a message's counters) costs the
// caller more than the count.
void StatsFlusher::notify() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_)
        return;
    pending_ = true;
    wake_.notify_one();
}

void StatsFlusher::stop() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        wake_.notify_one();
    }
    thread_.join();
    stats_.set_on_change(nullptr);
    write_now();
}

bool StatsFlusher::write_now() {
    uint64_t version = stats_.version();
    if (version == written_version_)
        return true;
    std::string error;
    // Owner-only: the labels name the mailboxes, user names and servers.
    if (!replace_file_atomically(path_, stats_.to_json(), 0600, false, &error)) {
        if (log_ && !failure_logged_)
            log_->write(LOG_CODE_HOST, LOG_ERROR, "cannot write the statistics: " + error);
        failure_logged_ = true;
        return false;
    }
    failure_logged_ = false;
    written_version_ = version;
    return true;
}

void StatsFlusher::run() {
    using clock = std::chrono::steady_clock;
    // The module defines its counters as it starts: that burst is gathered
    // like any other, and a run shorter than a second writes once, at stop.
    auto next_allowed = clock::now() + std::chrono::seconds(1);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || stopping_; });
        if (stopping_)
            return;
        // At most one write a second: changes within the second are gathered.
        wake_.wait_until(lock, next_allowed, [this] { return stopping_; });
        if (stopping_)
            return;
        pending_ = false;
        lock.unlock();
        write_now();
        next_allowed = clock::now() + std::chrono::seconds(1);
        lock.lock();
    }
}

} // namespace qhost
