// The background syncs of journaled jobs' Maildir copies, and the replay of the
// journal at start-up.
#include <algorithm>
#include <chrono>
#include <unistd.h>

#include "host/job_queue.h"
#include "host/system_log.h"
#include "platform/baselib/baselib.h"

namespace qhost {

namespace {

// The copies are safe in the journal meanwhile, so the syncs wait for company:
// a round starts when this many copies wait, when someone waits for them (the
// host shutting down), or after the longest wait.
constexpr size_t kRoundFiles = 512;
constexpr auto kLongestWait = std::chrono::seconds(1);

} // namespace

void JobQueue::note_unsynced(uint64_t seq) {
    std::lock_guard<std::mutex> hold(sync_mutex_);
    unsynced_.insert(seq);
    last_noted_ = std::max(last_noted_, seq);
}

// The syncing thread is woken only when its wait has something to decide: the
// first batch starts the longest wait, a full round ends it.  A wake-up for
// every job would cost each close a switch to that thread and back.
void JobQueue::queue_for_sync(SyncBatch batch) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> hold(sync_mutex_);
        size_t before = files_to_sync_;
        files_to_sync_ += batch.files.size();
        wake = to_sync_.empty() || (before < kRoundFiles && files_to_sync_ >= kRoundFiles);
        to_sync_.push_back(std::move(batch));
    }
    if (wake)
        sync_wanted_.notify_one();
}

// Whatever waits when a round begins is synced in that round, so the copies of
// many jobs share each round's syncs, issued together.
void JobQueue::sync_loop() {
    std::unique_lock<std::mutex> hold(sync_mutex_);
    for (;;) {
        sync_wanted_.wait(hold, [this] { return stopping_ || !to_sync_.empty(); });
        if (to_sync_.empty())
            return; // stopping, and nothing left
        sync_wanted_.wait_for(hold, kLongestWait, [this] {
            return stopping_ || waiters_ > 0 || files_to_sync_ >= kRoundFiles;
        });
        std::vector<SyncBatch> round;
        round.swap(to_sync_);
        files_to_sync_ = 0;
        syncing_ = true;
        hold.unlock();
        bool ok = sync_batches(round);
        hold.lock();
        syncing_ = false;
        if (!ok)
            journal_stuck_ = true;
        sync_done_.notify_all();
    }
}

bool JobQueue::sync_batches(const std::vector<SyncBatch>& batches) {
    std::vector<const char*> files;
    std::set<std::string> dirs;
    for (const auto& b : batches) {
        for (const auto& f : b.files)
            files.push_back(f.c_str());
        dirs.insert(b.dirs.begin(), b.dirs.end());
    }
    bool ok = qb_sync_files(files.data(), static_cast<int>(files.size())) != 0;
    for (const auto& dir : dirs)
        ok = fsync_directory(dir) && ok;
    if (!ok) {
        log_line(LOG_ERROR, errno_text("Maildir copies could not be synced") +
                                "; the queue journal keeps them for the next start");
        return false;
    }
    // Every record up to the one before the lowest still unsynced has its
    // copies on disk; once one round failed, later ones must not mark the
    // journal past it.
    uint64_t through = 0;
    {
        std::lock_guard<std::mutex> hold(sync_mutex_);
        for (const auto& b : batches)
            unsynced_.erase(b.seq);
        through = unsynced_.empty() ? last_noted_ : *unsynced_.begin() - 1;
    }
    if (!journal_stuck_ && through > 0 && !journal_.mark_delivered(through)) {
        log_line(LOG_ERROR, errno_text("cannot mark the queue journal"));
        return false;
    }
    return true;
}

void JobQueue::wait_until_synced() {
    std::unique_lock<std::mutex> hold(sync_mutex_);
    waiters_++;
    sync_wanted_.notify_all();
    sync_done_.wait(hold, [this] { return to_sync_.empty() && !syncing_; });
    waiters_--;
}

// Each record is delivered again the way a job is stored on its own, under the
// name it was given: a copy that already arrived is only synced.
void JobQueue::replay(std::vector<JournalRecord>& records) {
    if (records.empty())
        return;
    bool all = true;
    for (auto& record : records) {
        QueueJob job;
        job.id = record.id;
        job.sender = record.sender;
        job.recipients = record.recipients;
        job.maildir_name = record.maildir_name;
        job.bytes = record.data.size();
        job.data_path = paths_.queue_tmp() + "/" + record.id + ".replay";
        ::unlink(job.data_path.c_str()); // from a replay cut short
        job.buffer = std::move(record.data);
        job.closed = true;
        if (close_durably(job) != 1)
            all = false;
    }
    log_line(all ? LOG_INFO : LOG_ERROR,
             std::to_string(records.size()) + " jobs of the queue journal delivered again" +
                 (all ? "" : "; some could not be, and stay in it for the next start"));
    if (!all)
        journal_stuck_ = true;
    else if (!journal_.mark_delivered(records.back().seq))
        log_line(LOG_ERROR, errno_text("cannot mark the queue journal"));
}

} // namespace qhost
