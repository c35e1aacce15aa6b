#include "delivery/message_id_index.h"

#include <cstdio>

#include "delivery/ascii_text.h"
#include "delivery/spool_search.h"

MessageIdIndex::~MessageIdIndex() {
    close();
}

bool MessageIdIndex::open(const char* scratch_dir) {
    if (!scratch_path(path_, scratch_dir, "MSGIDS.QDX"))
        return false;
    // Addresses and Message-IDs of private mail: owner-only, like the spool
    // files, and made anew so that a file or link planted under the name is
    // never written through.
    file_ = FileHandle(qb_fopen_fresh(path_, "w+t"));
    return file_ != nullptr;
}

bool MessageIdIndex::contains(const char* message_id) const {
    return message_id[0] != '\0' && ids_.count(fold_case(message_id)) != 0;
}

void MessageIdIndex::record(const char* message_id) {
    if (message_id[0] == '\0' || file_ == nullptr)
        return;
    std::fprintf(file_.get(), "%s\n", message_id);
    // Flushed per id so that the file shows the run's ids as they are taken.
    std::fflush(file_.get());
    ids_.insert(fold_case(message_id));
}

void MessageIdIndex::close() {
    if (file_ == nullptr)
        return;
    file_.reset();
    std::remove(path_);
    ids_.clear();
}
