// The host's mail queue.  A job gathers its sender, recipients and data (in
// memory, spilled to a file under queue/tmp as it grows), the interface's CR LF
// line ends stored as LF, the line end of the Maildirs on this system; closing
// it delivers the data byte for byte into the Maildir of every local recipient
// (or hands it to the mail server the settings name, for every local
// recipient, and counts it stored only where the server accepted it) and holds
// it in queue/held/ for every recipient that is not local or could not be
// served, so that nothing given to the queue is dropped.  When close returns 1
// the job is on disk (or with the server); when it returns 0 some recipient's
// copy could not be stored.  Held jobs whose reason is temporary are tried
// again on a schedule.
//
// A job held in memory whose recipients are all local (and no mail server is
// named) is stored by one record
// in the queue journal (one data sync); its Maildir copies are written at once
// and synced in batches by a background thread, which then marks the journal.
// Other jobs (large, or with a recipient to hold) are stored and synced on
// their own.  At start-up the journal's unmarked records are delivered again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/delivery_target.h"
#include "host/durable_file.h"
#include "host/held_queue.h"
#include "host/host_paths.h"
#include "host/job_journal.h"
#include "host/local_address.h"
#include "host/maildir_folder_cache.h"
#include "host/queue_log.h"
#include "host/server_delivery.h"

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
    bool held_cr = false;  // the last write ended in CR; the next may begin with LF
    bool spilled = false;  // some of the data went to data_fd
    uint64_t unkicked = 0; // written to data_fd since its writeback was last started
    bool write_failed = false;
    bool closed = false;
    std::optional<bool> data_synced; // data_fd flushed and synced (or failed); unset: not yet
    std::string maildir_name;        // given by the journal; empty: chosen per copy
};

class JobQueue {
  public:
    // Opens the journal and delivers what it still holds.
    JobQueue(HostPaths paths, LocalAddresses locals, std::string host_name, SystemLog* log,
             DeliveryTarget target = {}, int server_timeout_ms = 60000);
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
    // every copy delivered so far is synced before this returns, and the
    // connection to the mail server is ended.
    void refuse_new_jobs();
    // Returns once every Maildir copy delivered so far is on disk.
    void wait_until_synced();

    // What one retry of a held job did.
    struct RetryResult {
        bool found = false;
        std::string error; // why the job could not be tried
        int delivered = 0; // recipients served now
        std::vector<HeldRecipient> still_held;
    };
    // Tries a held job again: its temporary recipients, or every recipient.
    RetryResult retry_held(const std::string& id, bool every_recipient,
                           std::time_t now = std::time(nullptr));
    // Tries every held job whose next attempt is due; the number tried.
    int retry_due(std::time_t now);
    const LocalAddresses& locals() const { return locals_; }

  private:
    QueueJob* checked(void* job);
    bool flush_buffer(QueueJob& job);
    static void append_text(QueueJob& job, const char* text, size_t n);
    // What closing one job did, for its queue-log line.
    struct Outcome {
        QueueLogEntry entry;
        std::vector<HeldRecipient> held;
        bool data_linked = false; // the data file already has a second name
        bool lost = false;
        int local_failures = 0; // local recipients whose Maildir could not take it
    };
    void deliver_recipients(const std::string& data_path, const std::string& sender,
                            const std::vector<std::string>& recipients, bool allow_link,
                            Outcome& out, const std::string& maildir_name = "");
    void deliver_to_maildirs(const std::string& data_path,
                             const std::vector<std::string>& recipients, bool allow_link,
                             Outcome& out, const std::string& maildir_name);
    void deliver_to_server(const std::string& data_path, const std::string& sender,
                           const std::vector<std::string>& recipients, Outcome& out);
    void hold_rest(QueueJob& job, Outcome& out);
    bool refuse_undelivered(QueueJob& job, const Outcome& out);
    RetryResult retry_locked(const std::string& id, bool every_recipient, std::time_t now);
    void log_line(int level, const std::string& text);
    struct JournalUser {
        std::string user;
        std::shared_ptr<const MaildirFolders> folders;
    };
    // The two ways of closing: by the journal (-1 when it does not apply, and
    // nothing was done), or each copy synced on its own.  Both give close's result.
    // Holds close (close_mutex_) but while the Maildir copies are made and the
    // journal syncs: closes on other threads then make theirs and write their
    // records, and the next sync takes those along.  users: the job's
    // Maildirs from journal_users, or none when it gave none.
    int close_journaled(QueueJob& job, const std::optional<std::vector<JournalUser>>& users,
                        std::unique_lock<std::mutex>& close);
    // The user of each recipient and its Maildir's folders; none when a copy
    // must be held, and the job then goes the way that holds it.  Looked up
    // before the close lock is taken: it reads the disk, and the closes on
    // other threads need not wait for it.
    std::optional<std::vector<JournalUser>> journal_users(const QueueJob& job);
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
    // A journal record was written; its copies are synced by a later round.
    void note_unsynced(uint64_t seq);
    void sync_loop();
    bool sync_batches(const std::vector<SyncBatch>& batches);

    HostPaths paths_;
    LocalAddresses locals_;
    std::string host_name_;
    SystemLog* log_;
    QueueLog queue_log_;
    std::unique_ptr<ServerDelivery> server_; // null: the Maildirs
    std::mutex jobs_mutex_;
    std::set<const void*> jobs_;
    std::mutex close_mutex_;
    std::condition_variable closes_ended_;
    int closes_running_ = 0;     // under close_mutex_
    MaildirFolderCache folders_; // the old ones let go of when no close is under way
    std::atomic<bool> refusing_{false};
    // The directory of job data files is looked for when the first job is
    // made, and again only when a data file finds it gone.
    std::atomic<bool> tmp_made_{false};

    JobJournal journal_;
    std::mutex sync_mutex_;
    std::condition_variable sync_wanted_;
    std::condition_variable sync_done_;
    std::vector<SyncBatch> to_sync_;
    // Journal records whose copies are not yet synced: the journal is marked
    // only up to the record before the lowest of them, as closes on several
    // threads queue their copies out of order.
    std::set<uint64_t> unsynced_;
    uint64_t last_noted_ = 0;  // the highest record noted
    size_t files_to_sync_ = 0; // the files of to_sync_
    bool syncing_ = false;
    bool stopping_ = false;
    int waiters_ = 0; // threads in wait_until_synced
    // A sync or a replay failed: the journal is no longer marked past it.
    std::atomic<bool> journal_stuck_{false};
    std::thread syncer_;
};

} // namespace qhost
