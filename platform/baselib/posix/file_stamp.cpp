// Telling whether a file is still the version that was read.
#include "platform/baselib/baselib.h"

#include <cstring>
#include <sys/stat.h>

namespace {

// Widened before the multiplication, so the product is 64-bit even where time_t is narrower: 2 s
// and 5 ns give 2000000005.
int64_t nanoseconds(const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void fill(const struct stat& st, QB_FILE_STAMP* stamp) {
    stamp->exists = 1;
    stamp->device = static_cast<uint64_t>(st.st_dev);
    stamp->inode = static_cast<uint64_t>(st.st_ino);
    stamp->size = static_cast<int64_t>(st.st_size);
    stamp->modified_ns = nanoseconds(st.st_mtim);
    // The change time also moves on a chmod or when the modification time is set back by hand.
    stamp->changed_ns = nanoseconds(st.st_ctim);
}

} // namespace

extern "C" QB_API int qb_file_stamp(const char* path, QB_FILE_STAMP* stamp) {
    if (stamp == nullptr)
        return 0;
    // Cleared before the look-up, so a failure leaves exists at 0 and no older stamp behind.
    std::memset(stamp, 0, sizeof *stamp);
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0)
        return 0;
    fill(st, stamp);
    return 1;
}

extern "C" QB_API int qb_file_stamp_of(FILE* stream, QB_FILE_STAMP* stamp) {
    if (stamp == nullptr)
        return 0;
    std::memset(stamp, 0, sizeof *stamp);
    struct stat st;
    // Asks the open descriptor, so a rename over the path does not matter.
    if (stream == nullptr || fstat(fileno(stream), &st) != 0)
        return 0;
    fill(st, stamp);
    return 1;
}
