// The Message-IDs of one distributing run.  "MSGIDS.QDX" keeps them as the
// working file always did (created empty, one id a line, deleted at the end);
// the test for a duplicate asks a hash set of the case-folded ids beside it,
// so a run costs time in proportion to its messages, not to their square.
#pragma once

#include <string>
#include <unordered_set>

#include "platform/baselib/baselib.h"
#include "platform/baselib/file_handle.h"

class MessageIdIndex {
  public:
    MessageIdIndex() = default;
    ~MessageIdIndex();
    MessageIdIndex(const MessageIdIndex&) = delete;
    MessageIdIndex& operator=(const MessageIdIndex&) = delete;

    // Creates the file empty ("w+t"); false when it cannot be created.
    bool open(const char* scratch_dir);
    // Equal ignoring case to an id recorded in this run.
    bool contains(const char* message_id) const;
    // Appends the id to the file and to the set; an empty id is not recorded.
    void record(const char* message_id);
    // Closes and deletes the file.
    void close();

  private:
    FileHandle file_;
    char path_[PTH_MAX] = "";
    std::unordered_set<std::string> ids_;
};
