// The queue's journal: a job is stored once its record is in this file, so a
// close costs one data sync of a file whose blocks are already allocated (no
// directory or metadata commit).  The Maildir copies made after it are synced
// later in batches; the journal's header then records up to which job they are
// on disk.  At start-up every record after that point is delivered again, under
// the Maildir name it was given first, so nothing stored is lost and nothing
// that already arrived arrives twice.
//
// Layout: a header block (magic, the last job known to be delivered durably, a
// check value), then records, each a fixed head (magic, sequence number,
// length, check value) and its payload.  Space is zero-filled ahead of use, so
// appending never changes the file's size; once every record is delivered the
// next one starts again right after the header.  A record that is torn, or
// older than the header says, ends the replay.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "host/durable_file.h"

namespace qhost {

struct JournalRecord {
    uint64_t seq = 0;
    std::string id;
    std::string sender;
    std::string maildir_name; // the name its Maildir copies get
    std::vector<std::string> recipients;
    std::string data;
};

class JobJournal {
  public:
    // Opens (or creates) the journal.  pending gets the records still to be
    // delivered, in order.  False when the file cannot be used.
    bool open(const std::string& path, std::vector<JournalRecord>* pending, std::string* error);
    bool is_open() const { return fd_.valid(); }

    // Writes a record and gives it the next sequence number, without waiting
    // for the disk: it is stored once sync_through(that number) returned true.
    // 0 when it could not be written.
    uint64_t write(JournalRecord& record);
    // Waits until every record up to seq is on disk.  Callers on several
    // threads share the data syncs: one that finds a sync under way waits for
    // it, and the next sync covers every record written meanwhile.  False once
    // a sync failed (the kernel may have dropped what it could not write).
    bool sync_through(uint64_t seq);
    // Every record up to seq is delivered durably.  False when the header
    // could not be written.
    bool mark_delivered(uint64_t seq);

    static std::string encode(const JournalRecord& record);
    static bool decode(const std::string& payload, JournalRecord* record);

  private:
    bool write_header(uint64_t delivered);
    // sync false: the caller syncs the file before relying on the growth.
    bool reserve(uint64_t end, bool sync = true);

    // A caller waiting for its record while a sync runs.  Each is woken on its
    // own: when a sync has covered its record, or when it is to run the next
    // sync.  Woken all at once, those the ending sync did not cover (most of
    // them: they wrote while it ran) would each be scheduled only to wait again.
    struct SyncWaiter {
        uint64_t seq = 0;
        std::condition_variable woken;
        bool covered = false; // its record is on disk, or the sync failed
        bool leads = false;   // it runs the next sync
    };
    // Runs one sync for every record written so far, then wakes the waiters it
    // covered and hands the next sync to the oldest waiter left.
    bool lead_sync(std::unique_lock<std::mutex>& hold);
    // In a run of closes, lets a few more records come before a sync starts.
    void gather(std::unique_lock<std::mutex>& hold);

    std::mutex mutex_;
    std::deque<SyncWaiter*> waiters_; // in the order they came
    UniqueFd fd_;
    uint64_t allocated_ = 0; // bytes of the file, zero-filled where unused
    uint64_t write_at_ = 0;  // where the next record goes
    uint64_t last_seq_ = 0;  // the last record appended
    uint64_t delivered_ = 0; // as the header says
    uint64_t synced_ = 0;    // every record up to this one is on disk
    bool sync_running_ = false;
    bool sync_failed_ = false;
    std::condition_variable gathered_; // enough records for the sync to start
    bool gathering_ = false;
    std::chrono::steady_clock::time_point last_sync_end_{};
};

} // namespace qhost
