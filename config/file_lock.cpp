/*
 * Keeps at most one lock per object, with -1 as the handle when there is none. Moving hands the
 * lock over and leaves the source empty, so it is released once.
 */
#include "config/file_lock.h"

#include <cerrno>

#include "platform/baselib/baselib.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    // Without this test, moving an object onto itself would release its own lock.
    if (this != &other) {
        release();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

bool FileLock::acquire_in_base(const char* name, std::string* why, unsigned wait_ms) {
    char path[PTH_MAX];
    if (!pth_make_path(path, "base:", name)) {
        if (why)
            *why = string_text(IDS_WHY_NO_BASE_DIR);
        return false;
    }
    return acquire(path, why, wait_ms);
}

bool FileLock::acquire(const char* path, std::string* why, unsigned wait_ms) {
    // A lock already held is given up first, so a failed call leaves the object holding nothing.
    release();
    handle_ = qb_lock_file(path, wait_ms);
    if (handle_ >= 0)
        return true;
    if (why)
        *why = format_string(errno == EWOULDBLOCK ? IDS_WHY_LOCK_BUSY : IDS_WHY_LOCK_FAILED, path);
    return false;
}

void FileLock::release() {
    qb_unlock_file(handle_);
    handle_ = -1;
}
