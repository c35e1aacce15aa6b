// "RCPTS.QDX": the local addresses found in the message being distributed.
#pragma once

#include <string>
#include <vector>

#include "platform/baselib/baselib.h"
#include "platform/baselib/file_handle.h"

class RecipientFile {
  public:
    RecipientFile() = default;
    ~RecipientFile() { close(); }
    RecipientFile(const RecipientFile&) = delete;
    RecipientFile& operator=(const RecipientFile&) = delete;

    // Creates the file empty ("w+t"); false when it cannot be created.
    bool open(const char* scratch_dir);
    FILE* file() const { return file_.get(); }
    // The file's lines from its start, line ends stripped, empty lines left
    // out.  False, with the system's reason in why, when what was written did
    // not all reach the file (its file system is full, say).
    bool read_all(std::vector<std::string>* lines, std::string* why);
    // Closes and deletes the file.
    void close();

  private:
    FileHandle file_;
    char path_[PTH_MAX] = "";
};
