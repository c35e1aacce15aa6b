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
    // The file's lines from its start, line ends stripped, empty lines left out.
    std::vector<std::string> read_all();
    // Closes and deletes the file.
    void close();

  private:
    FileHandle file_;
    char path_[PTH_MAX] = "";
};
