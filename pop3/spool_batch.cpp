#include "pop3/spool_batch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/baselib/baselib.h"
#include "pop3/spool_marker.h"

bool SpoolBatch::begin(const char* dir) {
    if (!dir_.empty())
        return true;
    error_ = 0;
    if (!spool_marker::put(dir)) {
        error_ = errno;
        return false;
    }
    dir_ = dir;
    return true;
}

void SpoolBatch::add(std::string path) {
    files_.push_back(std::move(path));
}

bool SpoolBatch::settle() {
    if (dir_.empty())
        return true;
    error_ = 0;
    std::vector<const char*> paths;
    paths.reserve(files_.size());
    for (const auto& f : files_)
        paths.push_back(f.c_str());
    if (qb_sync_files(paths.data(), static_cast<int>(paths.size())) == 0 ||
        qb_fsync_dir(dir_.c_str()) == 0) {
        error_ = errno;
        discard();
        return false;
    }
    files_.clear();
    // The files are whole on disk now, whatever the marker's removal does;
    // while it stands, the next run takes them for unfinished.
    bool removed = spool_marker::remove(dir_.c_str());
    if (!removed)
        error_ = errno;
    dir_.clear();
    return removed;
}

const char* SpoolBatch::failure() const {
    return std::strerror(error_ != 0 ? error_ : EIO);
}

void SpoolBatch::discard() {
    for (const auto& f : files_)
        std::remove(f.c_str());
    files_.clear();
    if (dir_.empty())
        return;
    // The removals are on disk before the marker goes, or a crash could bring
    // back files that no marker marks as unfinished any more.
    if (qb_fsync_dir(dir_.c_str()) != 0)
        spool_marker::remove(dir_.c_str());
    dir_.clear();
}
