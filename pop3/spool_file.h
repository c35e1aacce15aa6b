// One spool file "P%04X%d.QDD" in the scratch directory: created under a free
// name, written in text mode, made durable or removed again.
#pragma once

#include <cstddef>
#include <cstdio>

#include "platform/baselib/baselib.h"

class SpoolFile {
  public:
    SpoolFile() = default;
    // An unfinished file is removed: only finish() keeps one.
    ~SpoolFile() { discard(); }
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    // Tries the ten candidate names in dir in turn and creates the first one
    // that does not exist.  False when none is free or the file cannot be made.
    bool create(const char* dir);
    // Appends bytes.  After the first failure nothing more is written and
    // finish() fails, so a file cut short is never kept.
    void write(const char* data, size_t n);
    // Flushes, forces to disk and closes.  True when every byte is stored; on
    // false the file is gone.
    bool finish();
    // Closes and removes the file (nothing when there is none).
    void discard();

    const char* path() const { return path_; }

  private:
    FILE* file_ = nullptr;
    bool failed_ = false;
    char path_[PTH_MAX] = "";
};
