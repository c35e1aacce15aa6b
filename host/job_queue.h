// The host's mail queue.  A job gathers its sender, recipients and data (in
// memory, spilled to a file under queue/tmp as it grows); closing it delivers
// the data byte for byte into the Maildir of every local recipient and holds it
// in queue/held/ for every recipient that is not local or could not be served,
// so that nothing given to the queue is dropped.  When close returns 1 the job
// is on disk; when it returns 0 some recipient's copy could not be stored.
//
// A job held in memory whose recipients are all local is stored by one record
// in the queue journal (one data sync); its Maildir copies are written at once
// and synced in batches by a background thread, which then marks the journal.
// Other jobs (large, or with a recipient to hold) are stored and synced on
// their own.  At start-up the journal's unmarked records are delivered again.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/durable_file.h"
#include "host/held_queue.h"
#include "host/host_paths.h"
#include "host/job_journal.h"
#include "host/local_address.h"
#include "host/queue_log.h"

namespace qhost {

class SystemLog;

struct QueueJob {
    std::string id;
    std::string sender;
    std::vector<std::string> recipients;
    std::string data_path;
    UniqueFd data_fd;
    std::string buffer;
    uint64_t bytes = 0;
    bool spilled = false; // some of the data went to data_fd
    bool write_failed = false;
    bool closed = false;
    std::string maildir_name; // given by the journal; empty: chosen per copy
};

class JobQueue {
  public:
    // Opens the journal and delivers what it still holds.
    JobQueue(HostPaths paths, LocalAddresses locals, std::string host_name, SystemLog* log);
    // Waits until every Maildir copy is synced.
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    QueueJob* create(const char* sender);
    int add_recipient(void* job, const char* address);
    int write(void* job, const char* text);
    int close(void* job);
    void dispose(void* job);

    // From now on no job is created; a close under way is finished first, and
    // every copy delivered so far is synced before this returns.
    void refuse_new_jobs();
    // Gives the held jobs' recipients that can be served now their copies (a
    // Maildir that could not take one before).  Called at start-up, and by a
    // close that delivered, at most once a minute.
    void retry_held();
    // Returns once every Maildir copy delivered so far is on disk.
    void wait_until_synced();
    const LocalAddresses& locals() const { return locals_; }

  private:
    QueueJob* checked(void* job);
    bool flush_buffer(QueueJob& job);
    // What closing one job did, for its queue-log line.
    struct Outcome {
        QueueLogEntry entry;
        std::vector<HeldRecipient> held;
        bool data_linked = false; // the data file already has a second name
        bool lost = false;
        int local_failures = 0; // local recipients whose Maildir could not take it
    };
    void deliver_locals(QueueJob& job, Outcome& out);
    void hold_rest(QueueJob& job, Outcome& out);
    bool refuse_undelivered(QueueJob& job, const Outcome& out);
    void log_line(int level, const std::string& text);
    void retry_held_locked();
    void retry_held_job(const std::string& base);
    void retry_held_if_due();
    // The two ways of closing: by the journal (-1 when it does not apply, and
    // nothing was done), or each copy synced on its own.  Both give close's result.
    int close_journaled(QueueJob& job);
    int close_durably(QueueJob& job);
    void replay(std::vector<JournalRecord>& records);

  public:
    // Copies of journaled jobs waiting for their sync.
    struct SyncBatch {
        uint64_t seq = 0;
        std::vector<std::string> files;
        std::set<std::string> dirs;
    };

  private:
    void queue_for_sync(SyncBatch batch);
    void sync_loop();
    bool sync_batches(const std::vector<SyncBatch>& batches);

    HostPaths paths_;
    LocalAddresses locals_;
    std::string host_name_;
    SystemLog* log_;
    QueueLog queue_log_;
    std::mutex jobs_mutex_;
    std::set<const void*> jobs_;
    std::mutex close_mutex_;
    std::atomic<bool> refusing_{false};
    std::chrono::steady_clock::time_point last_retry_{}; // under close_mutex_

    JobJournal journal_;
    std::mutex sync_mutex_;
    std::condition_variable sync_wanted_;
    std::condition_variable sync_done_;
    std::vector<SyncBatch> to_sync_;
    bool syncing_ = false;
    bool stopping_ = false;
    int waiters_ = 0; // threads in wait_until_synced
    // A sync or a replay failed: the journal is no longer marked past it.
    std::atomic<bool> journal_stuck_{false};
    std::thread syncer_;
};

} // namespace qhost
