// Walking the spool files of a scratch directory, and removing the ones whose
// messages the host has taken over.
#pragma once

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
class SpoolRemover {
  public:
    SpoolRemover() = default;
    ~SpoolRemover();
    SpoolRemover(const SpoolRemover&) = delete;
    SpoolRemover& operator=(const SpoolRemover&) = delete;

    // Removes path, a file of dir (one of at most two directories of a run).
    bool remove(const char* dir, const char* path);

  private:
    const char* dirs_[2] = {nullptr, nullptr};
};

// Joins the scratch directory and a file name; false when the path does not fit.
bool scratch_path(char* out, const char* scratch_dir, const char* name);
