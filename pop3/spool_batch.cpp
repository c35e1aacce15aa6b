#include "pop3/spool_batch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/baselib/baselib.h"

void SpoolBatch::add(std::string working_path, std::string final_path) {
    files_.push_back({std::move(working_path), std::move(final_path)});
}

bool SpoolBatch::settle(const char* dir) {
    if (files_.empty())
        return true;
    std::vector<const char*> paths;
    paths.reserve(files_.size());
    for (const auto& f : files_)
        paths.push_back(f.working.c_str());
    error_ = 0;
    bool synced = qb_sync_files(paths.data(), static_cast<int>(paths.size())) != 0;
    if (!synced)
        error_ = errno;
    bool ok = synced;
    // A final name is never taken from a file already there: the name was free
    // when chosen, so one that is there now belongs to another writer.
    for (auto& f : files_) {
        if (!synced || !qb_rename_noreplace(f.working.c_str(), f.final_name.c_str())) {
            if (ok)
                error_ = errno;
            ok = false;
            std::remove(f.working.c_str());
        }
    }
    files_.clear();
    bool dir_synced = qb_fsync_dir(dir) != 0;
    if (!dir_synced && ok)
        error_ = errno;
    return dir_synced && ok;
}

const char* SpoolBatch::failure() const {
    return std::strerror(error_ != 0 ? error_ : EIO);
}

void SpoolBatch::discard() {
    for (const auto& f : files_)
        std::remove(f.working.c_str());
    files_.clear();
}
