// Many files made durable at once.  Each sync of a file waits for the device
// on its own; issued one after another they cost a device round each, while
// syncs that are waiting together are committed together.  Where the back end
// can sync the one file system that holds them all, that is done instead (one
// flush for all); otherwise the files are shared among a few threads, each of
// which syncs its share.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/baselib/baselib.h"
#include "platform/baselib/file_sync_path.h"

namespace {

// Enough syncs in flight for the file system to gather them; more threads
// only cost their start.
constexpr int kMaxThreads = 16;
// Below this, starting threads costs more than it saves.
constexpr int kFilesPerThread = 4;
// From this many files one sync of their file system is cheaper than theirs:
// it writes the same, with one device flush instead of one for each file.
constexpr int kWholeFileSystemFrom = 2;

struct SHARED_WORK {
    const char* const* paths;
    int count;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};

    void run() {
        for (int i = next++; i < count; i = next++)
            if (!qb_internal::sync_path(paths[i]))
                failed = true;
    }
};

} // namespace

extern "C" QB_API int qb_sync_files(const char* const* paths, int count) {
    if (count <= 0)
        return 1;
    if (paths == nullptr)
        return 0;
    if (count >= kWholeFileSystemFrom && qb_internal::sync_file_system(paths, count))
        return 1;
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
