// Walking the spool files of a scratch directory, and removing the ones whose
// messages the host has taken over.
#pragma once

#include "platform/baselib/baselib.h"

// The "*.QDD" files of a directory in the order the search returns them.  The
// search is always ended, also on an early return.
class SpoolSearch {
  public:
    explicit SpoolSearch(const char* scratch_dir);
    ~SpoolSearch();
    SpoolSearch(const SpoolSearch&) = delete;
    SpoolSearch& operator=(const SpoolSearch&) = delete;

    bool found() const { return found_; }
    const char* name() const { return block_.name; }
    void next();
    void end();

  private:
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
    explicit SpoolRemover(const char* scratch_dir) : scratch_dir_(scratch_dir) {}
    ~SpoolRemover();
    SpoolRemover(const SpoolRemover&) = delete;
    SpoolRemover& operator=(const SpoolRemover&) = delete;

    bool remove(const char* path);

  private:
    const char* scratch_dir_;
    bool removed_ = false;
};

// Joins the scratch directory and a file name; false when the path does not fit.
bool scratch_path(char* out, const char* scratch_dir, const char* name);
