// File services for data that must survive a crash or stay private.
#include "platform/baselib/baselib.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The open(2) flags and the fdopen mode for an fopen mode; false when unknown.
bool translate_mode(const char* mode, int* flags, const char** stream_mode) {
    if (mode[0] == '\0') {
        return false;
    }
    bool plus = false;
    bool exclusive = false;
    for (const char* p = mode + 1; *p; ++p) {
        if (*p == '+') {
            plus = true;
        } else if (*p == 'x') {
            exclusive = true;
        } else if (*p != 'b' && *p != 't') {
            return false;
        }
    }
    switch (mode[0]) {
    case 'r':
        *flags = plus ? O_RDWR : O_RDONLY;
        *stream_mode = plus ? "r+" : "r";
        return !exclusive;
    case 'w':
        *flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC | (exclusive ? O_EXCL : 0);
        *stream_mode = plus ? "w+" : "w";
        return true;
    case 'a':
        *flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND | (exclusive ? O_EXCL : 0);
        *stream_mode = plus ? "a+" : "a";
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" QB_API FILE* qb_fopen_private(const char* path, const char* mode) {
    int flags = 0;
    const char* stream_mode = nullptr;
    if (path == nullptr || mode == nullptr || !translate_mode(mode, &flags, &stream_mode)) {
        errno = EINVAL;
        return nullptr;
    }
    // The mode is given to open itself, so no other user can open the file in
    // the moment between its creation and a later chmod; an existing file
    // keeps the mode it has.
    // A link planted under the name would redirect the data to its target.
    int fd = open(path, flags | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return nullptr;
    }
    FILE* stream = fdopen(fd, stream_mode);
    if (stream == nullptr) {
        int saved = errno;
        close(fd);
        errno = saved;
    }
    return stream;
}

extern "C" QB_API int qb_fsync_file(FILE* stream) {
    if (stream == nullptr || std::fflush(stream) != 0) {
        return 0;
    }
    return fsync(fileno(stream)) == 0 ? 1 : 0;
}

extern "C" QB_API int qb_cut_file_here(FILE* stream) {
    if (stream == nullptr || std::fflush(stream) != 0) {
        return 0;
    }
    // Cut only where there is something beyond: even a cut to the length a
    // file already has goes through the file system's truncation.
    struct stat st;
    off_t at = lseek(fileno(stream), 0, SEEK_CUR);
    if (at < 0 || fstat(fileno(stream), &st) != 0) {
        return 0;
    }
    return st.st_size <= at || ftruncate(fileno(stream), at) == 0 ? 1 : 0;
}

extern "C" QB_API int qb_fsync_dir(const char* dir) {
    if (dir == nullptr) {
        return 0;
    }
    int fd = open(dir[0] ? dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    int rc = fsync(fd);
    close(fd);
    return rc == 0 ? 1 : 0;
}

extern "C" QB_API int qb_rename_replace(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) {
        return 0;
    }
    // rename(2) replaces an existing target in one step: a reader sees the old
    // file or the new one, never none.
    return std::rename(from, to) == 0 ? 1 : 0;
}
