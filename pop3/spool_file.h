// One spool file "P%04X%d.QDD" in the scratch directory: created under a free
// name, written in text mode, handed to the session's batch or removed again.
//
// The file has its final name from the start: until the batch has forced it
// to disk, the session's marker (pop3/spool_marker.h) tells a crash's
// survivor that it may not be whole.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/baselib/baselib.h"
#include "pop3/spool_batch.h"

// The extension of a spool file, which delivery takes, of the unfinished
// files older versions wrote before a spool file was whole, and of a file that
// delivery emptied for a later message (pop3/spool_pool.h), which neither the
// session's clean-up nor the delivery takes for a spool file.  The three names
// of one file differ in their extension only.
constexpr const char* kSpoolExtension = "QDD";
constexpr const char* kSpoolWorkingExtension = "QDT";
constexpr const char* kEmptiedSpoolExtension = "QDE";

// path, a spool file's name under one of the three extensions, under
// extension instead, into out (PTH_MAX).  False when path ends otherwise.
bool spool_name_as(char* out, const char* path, const char* extension);
// The emptied name of a spool file's path ("*.QDD"), empty when it is none.
std::string emptied_spool_path(const char* path);

class SpoolFile {
  public:
    SpoolFile() = default;
    // An unfinished file is removed: only finish() keeps one.
    ~SpoolFile() { discard(); }
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    // Takes a file that delivery emptied in dir when there is one, and else
    // tries the ten candidate names in dir in turn and creates the first one
    // that is free.  The batch puts its marker first.  False when none is
    // free or the file cannot be made.
    bool create(const char* dir, SpoolBatch& batch);
    // Appends bytes.  After the first failure nothing more is written and
    // finish() fails, so a file cut short is never kept.
    void write(const char* data, size_t n);
    // Flushes and closes the file and hands it to batch, which makes it
    // durable.  True when every byte was written; on false the file is gone.
    bool finish(SpoolBatch& batch);
    // Closes and removes the file (nothing when there is none).
    void discard();

    // Why the last create() or finish() failed, in the system's words.
    const char* failure() const;

    // The file's path, empty when there is none.
    const char* path() const { return path_; }

  private:
    FILE* file_ = nullptr;
    // A message comes line by line: the lines are gathered here and go to the
    // stream in large pieces, one library call each instead of one a line (so
    // the stream's own buffer hardly matters).  Kept for the object's life and
    // reused by every file it writes.
    std::unique_ptr<char[]> gathered_;
    size_t gathered_bytes_ = 0;
    void put(const char* data, size_t n);
    bool reuse_emptied(const char* dir);
    void opened();
    void hand_gathered();
    bool failed_ = false;
    int error_ = 0;       // errno of the first failure
    size_t unkicked_ = 0; // bytes written since the disk was last asked to start
    char path_[PTH_MAX] = "";
};

// One message's turn of a SpoolFile used for many: a file it left unfinished
// is removed when the turn ends.  The session settles its other files after a
// failure and removes its marker; a file left until the SpoolFile goes would
// then stand under a final name with no marker to say it is unfinished.
class SpoolFileTurn {
  public:
    explicit SpoolFileTurn(SpoolFile& file) : file_(file) {}
    ~SpoolFileTurn() { file_.discard(); }
    SpoolFileTurn(const SpoolFileTurn&) = delete;
    SpoolFileTurn& operator=(const SpoolFileTurn&) = delete;

  private:
    SpoolFile& file_;
};

// The names of the regular files in dir ending in "." and extension, without
// regard to case: all found first, so that the caller may then remove some
// without disturbing the search.
std::vector<std::string> spool_names_in(const char* dir, const char* extension);

// Removes what an earlier run left unfinished in dir when it ended in the
// middle of a session: the files the session's marker does not name
// (spool_marker::recover), and the working files ("*.QDT") of older versions.
// Their messages are still on the server.  Returns how many working files were
// removed.
int remove_unfinished_spool_files(const char* dir);
