// "RCPTS.QDX": the local addresses found in the message being distributed.
// One file serves the whole run, written again from its start for each
// message: creating and deleting a file per message cost more than the rest of
// a small message's distribution, and so did cutting it to nothing (on some
// file systems every freed piece of a file waits for the device).  Once a
// message's addresses are all written, the file is cut after them, so it holds
// that message's addresses and nothing of an earlier one.
#pragma once

#include <string>
#include <vector>

#include "platform/baselib/baselib.h"
#include "platform/baselib/file_handle.h"

class RecipientFile {
  public:
    // The file of that name in scratch_dir (nothing is created yet).
    explicit RecipientFile(const char* scratch_dir);
    ~RecipientFile() { close(); }
    RecipientFile(const RecipientFile&) = delete;
    RecipientFile& operator=(const RecipientFile&) = delete;

    // Readies the file for the next message: created ("w+t") the first time,
    // written again from its start afterwards; false when that fails.
    bool begin_message();
    FILE* file() const { return file_.get(); }
    // Cuts the file after what this message wrote, then gives its lines from
    // its start, line ends stripped, empty lines left out.  False, with the
    // system's reason in why, when what was written did not all reach the
    // file (its file system is full, say).
    bool read_all(std::vector<std::string>* lines, std::string* why);
    // Closes and deletes the file, also one that a run cut short left behind.
    void close();

  private:
    FileHandle file_;
    char path_[PTH_MAX] = "";
};
