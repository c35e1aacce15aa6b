#include "host/file_creation.h"

#include <condition_variable>
#include <fcntl.h>
#include <mutex>

namespace qhost {

namespace {

// One at once: with up to sixteen closes under way, two creations at once
// still fought over the lock often enough to cost more CPU than the turns.
constexpr int kCreators = 1;

std::mutex g_mutex;
std::condition_variable g_turn;
int g_creating = 0;

} // namespace

int open_new_file(const std::string& path, int flags, mode_t mode) {
    {
        std::unique_lock<std::mutex> hold(g_mutex);
        g_turn.wait(hold, [] { return g_creating < kCreators; });
        g_creating++;
    }
    int fd = ::open(path.c_str(), flags, mode);
    {
        std::lock_guard<std::mutex> hold(g_mutex);
        g_creating--;
    }
    g_turn.notify_one();
    return fd;
}

} // namespace qhost
