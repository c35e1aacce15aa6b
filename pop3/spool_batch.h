// The spool files of one session that are written but not yet durable.
//
// A message is deleted on the server only at QUIT, so its spool file must be
// on disk by then, not at its DELE.  Files are therefore written without a
// sync each and kept under their working names ("*.QDT", which the delivery
// never takes); before QUIT they are all forced to disk in one step, and only
// then each gets its final name and the directory is forced to disk.  A crash
// at any moment leaves either working files, whose messages were not deleted,
// or final files that are whole.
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

    // A finished file under its working name, to be given final_path.
    void add(std::string working_path, std::string final_path);
    bool empty() const { return files_.empty(); }

    // Forces every file to disk, gives each its final name and forces dir (the
    // directory holding them) to disk.  True when all of that succeeded; on
    // false every file that did not get its final name is removed.  The batch
    // is empty afterwards either way.
    bool settle(const char* dir);
    // Removes the files (nothing when there are none).
    void discard();
    // Why the last settle() failed, in the system's words.
    const char* failure() const;

  private:
    struct Names {
        std::string working;
        std::string final_name;
    };
    std::vector<Names> files_;
    int error_ = 0; // errno of the first failure of the last settle()
};
