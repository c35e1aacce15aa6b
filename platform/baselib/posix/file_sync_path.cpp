#include <cstdio>
#include <fcntl.h>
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
