// The spool files of one session that are written but not yet durable.
//
// A message is deleted on the server only at QUIT, so its spool file must be
// on disk by then, not at its DELE.  Files are therefore written without a
// sync each, under their final names, and a marker in the directory
// (pop3/spool_marker.h), on disk before the first of them, tells them from the
// whole files of earlier runs.  Before QUIT they are all forced to disk in one
// step, then the directory, and only then the marker goes.  A crash at any
// moment leaves either the marker, and the next run removes the files it does
// not name (their messages were not deleted), or files that are whole.  No
// file needs a second name for it: the marker is one file per session.
#pragma once

#include <string>
#include <vector>

class SpoolBatch {
  public:
    SpoolBatch() = default;
    // Files never settled are removed: their messages stay on the server.
    ~SpoolBatch() { discard(); }
    SpoolBatch(const SpoolBatch&) = delete;
    SpoolBatch& operator=(const SpoolBatch&) = delete;

    // Before the session's first file in dir: puts the marker there.  True at
    // once when it is already there; false, with errno set, when it cannot be
    // put (then no file may be made).
    bool begin(const char* dir);
    // A finished file of the directory begun.
    void add(std::string path);
    bool empty() const { return files_.empty(); }

    // Forces every file and the directory to disk, then removes the marker.
    // True when all of that succeeded; on false the files are removed unless
    // they are known to be on disk.  The batch is empty afterwards either way.
    bool settle();
    // Removes the files and then the marker (nothing when never begun).
    void discard();
    // Why the last begin() or settle() failed, in the system's words.
    const char* failure() const;

  private:
    std::string dir_; // where the marker stands; empty while there is none
    std::vector<std::string> files_;
    int error_ = 0; // errno of the first failure
};
