#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/baselib/baselib.h"
#include "platform/baselib/file_sync_path.h"

namespace qb_internal {

bool sync_path(const char* path) {
    if (path == nullptr)
        return false;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    return close(fd) == 0 && ok;
}

// One sync of the whole file system writes back every dirty inode and issues
// one cache flush, where a sync per file costs an inode write and a flush for
// each.  It also writes back other programs' data on that file system, which
// they would have to write anyway.  Linux reports a write-back error of any
// file there through the descriptor (since 5.8); the caller then syncs each
// file, which names the failure.
bool sync_file_system(const char* const* paths, int count) {
#if defined(__linux__)
    if (paths == nullptr || count <= 0)
        return false;
    // Every file is looked at: one that is gone must fail the batch, as a
    // sync of its own would.
    struct stat first {};
    for (int i = 0; i < count; i++) {
        struct stat st {};
        if (paths[i] == nullptr || stat(paths[i], &st) != 0)
            return false;
        if (i == 0)
            first = st;
        else if (st.st_dev != first.st_dev)
            return false;
    }
    int fd = open(paths[0], O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = syncfs(fd) == 0;
    return close(fd) == 0 && ok;
#else
    (void)paths;
    (void)count;
    return false;
#endif
}

} // namespace qb_internal

extern "C" QB_API int qb_start_writeback(FILE* stream) {
    if (stream == nullptr || std::fflush(stream) != 0)
        return 0;
#if defined(__linux__)
    // Starting the write-back now lets the final sync wait less.
    sync_file_range(fileno(stream), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    return 1;
}
