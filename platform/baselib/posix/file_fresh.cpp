// Opening files whose name an other user might have prepared: working files
// created anew, and files taken in only when they are plainly ours.
#include "platform/baselib/baselib.h"
#include "platform/baselib/stream_mode.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The fopen mode with "x" added, so that the file is created exclusively.
bool exclusive_mode(const char* mode, char* out, size_t size) {
    size_t n = std::strlen(mode);
    if (n == 0 || n + 2 > size || (mode[0] != 'w' && mode[0] != 'a'))
        return false;
    std::memcpy(out, mode, n + 1);
    if (std::strchr(mode, 'x') == nullptr) {
        out[n] = 'x';
        out[n + 1] = '\0';
    }
    return true;
}

FILE* stream_for(int fd, const char* mode) {
    FILE* stream = fdopen(fd, mode);
    if (stream == nullptr) {
        int saved = errno;
        close(fd);
        errno = saved;
    }
    return stream;
}

} // namespace

extern "C" QB_API FILE* qb_fopen_fresh(const char* path, const char* mode) {
    char excl[16];
    if (path == nullptr || mode == nullptr || !exclusive_mode(mode, excl, sizeof excl)) {
        errno = EINVAL;
        return nullptr;
    }
    // unlink removes a link itself, never its target.
    if (unlink(path) != 0 && errno != ENOENT)
        return nullptr;
    return qb_fopen_private(path, excl);
}

extern "C" QB_API FILE* qb_fopen_unique(char* path_template) {
    if (path_template == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    // mkostemp creates the file owner-only and exclusively.
    int fd = mkostemp(path_template, O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return stream_for(fd, "w");
}

namespace {

// Opens path for access (O_RDONLY or O_WRONLY) only when it is a regular file
// of this user's, reached without following a link, and with alone set one
// that has no other name; -1 otherwise (errno ELOOP, EPERM or the open's).
int open_plainly_ours(const char* path, int access, bool alone) {
    // O_NONBLOCK: a planted FIFO must not hold the caller in open().
    int fd = open(path, access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The process never changes its user: asked once, not for every file.
    static const uid_t kUser = geteuid();
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != kUser ||
        (alone && st.st_nlink != 1)) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    // O_NONBLOCK means nothing to a regular file's reads and writes: it stays.
    return fd;
}

} // namespace

extern "C" QB_API FILE* qb_fopen_owned(const char* path, const char* mode) {
    if (!qb_baselib::one_way_mode(path, mode, 'r'))
        return nullptr;
    int fd = open_plainly_ours(path, O_RDONLY, false);
    return fd < 0 ? nullptr : stream_for(fd, "r");
}

extern "C" QB_API FILE* qb_fopen_reused(const char* path, const char* mode) {
    if (!qb_baselib::one_way_mode(path, mode, 'w'))
        return nullptr;
    // Not emptied at the open: only once it is known to be a file of ours alone.
    int fd = open_plainly_ours(path, O_WRONLY, true);
    if (fd < 0)
        return nullptr;
    if (ftruncate(fd, 0) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return nullptr;
    }
    return stream_for(fd, "w");
}
