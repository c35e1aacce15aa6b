// Walking the spool files of a scratch directory, and removing the ones whose
// messages the host has taken over.
#pragma once

#include <string>
#include <vector>

#include "platform/baselib/baselib.h"

// The "*.QDD" files of a mailbox's spool directory, then those of an older
// directory (may be null), each in the order the search returns them.  The
// search is always ended, also on an early return.
class SpoolSearch {
  public:
    explicit SpoolSearch(const char* spool_dir, const char* older_dir = nullptr);
    ~SpoolSearch();
    SpoolSearch(const SpoolSearch&) = delete;
    SpoolSearch& operator=(const SpoolSearch&) = delete;

    bool found() const { return found_; }
    const char* name() const { return block_.name; }
    // The found file's size when it was found.
    int64_t size() const { return block_.size; }
    // The directory the found file lies in.
    const char* dir() const { return dirs_[index_]; }
    void next();
    void end();

  private:
    // Starts the search of dirs_[index_] and of the ones after it until a file is found.
    void start_from(int index);
    void end_current();

    const char* dirs_[2];
    int index_ = 0;
    FF_BLOCK block_{};
    bool started_ = false;
    bool found_ = false;
};

// Removes spool files and, when the run is over, makes the removals durable
// with one sync of the directory.  A removal that is lost in a crash only
// means a second delivery of a message that is already in the host's queue,
// so one sync per run bounds that window without a disk flush per message.
// The removals themselves go on beside the run (freeing a file's space can
// wait for the device) and are all done when the remover ends, before the run
// returns: the next run never meets a file this one delivered.
//
// In pool_dir (the spool directory that the sessions write into) a file is
// emptied for a later session to write again while the directory has room
// for it (pop3/spool_pool.h), and removed otherwise.
class SpoolRemover {
  public:
    explicit SpoolRemover(const char* pool_dir = nullptr);
    // Same as finish().
    ~SpoolRemover();
    SpoolRemover(const SpoolRemover&) = delete;
    SpoolRemover& operator=(const SpoolRemover&) = delete;

    // Removes path, the spool file name of dir (one of at most two
    // directories of a run), of bytes when it was found.  A removal that fails
    // is reported on the console.
    void remove(const char* dir, const char* path, const char* name, int64_t bytes);
    // Waits for every removal, reports those that failed and syncs the
    // directories; nothing is removed after it.
    void finish();

  private:
    void report_failures(bool wait);

    QB_REMOVE_QUEUE* queue_;
    std::vector<std::string> names_; // by ticket, from 1
    const char* pool_dir_;
    size_t pool_room_;
    std::vector<std::string> emptied_; // their paths, given to the pool at the end
    const char* dirs_[2] = {nullptr, nullptr};
};

// Joins the scratch directory and a file name; false when the path does not fit.
bool scratch_path(char* out, const char* scratch_dir, const char* name);
