// Many files made durable at once.  Each sync of a file waits for the device
// on its own; issued one after another they cost a device round each, while
// syncs that are waiting together are committed together.  So the files are
// shared among a few threads, each of which syncs its share.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/baselib/baselib.h"

namespace {

// Enough syncs in flight for the file system to gather them; more threads
// only cost their start.
constexpr int kMaxThreads = 16;
// Below this, starting threads costs more than it saves.
constexpr int kFilesPerThread = 4;

bool sync_path(const char* path) {
    if (path == nullptr)
        return false;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    return close(fd) == 0 && ok;
}

struct SHARED_WORK {
    const char* const* paths;
    int count;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};

    void run() {
        for (int i = next++; i < count; i = next++)
            if (!sync_path(paths[i]))
                failed = true;
    }
};

} // namespace

extern "C" QB_API int qb_start_writeback(FILE* stream) {
    if (stream == nullptr || std::fflush(stream) != 0)
        return 0;
#if defined(__linux__)
    sync_file_range(fileno(stream), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    return 1;
}

extern "C" QB_API int qb_sync_files(const char* const* paths, int count) {
    if (count <= 0)
        return 1;
    if (paths == nullptr)
        return 0;
    SHARED_WORK work;
    work.paths = paths;
    work.count = count;
    int helpers = std::min(kMaxThreads, count / kFilesPerThread) - 1;
    std::vector<std::thread> threads;
    for (int i = 0; i < helpers; i++) {
        try {
            threads.emplace_back([&work] { work.run(); });
        } catch (...) {
            break; // no more threads to be had: the rest is done with fewer
        }
    }
    work.run();
    for (auto& t : threads)
        t.join();
    return work.failed ? 0 : 1;
}
