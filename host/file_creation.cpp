#include "host/file_creation.h"

#include <fcntl.h>
#include <mutex>

namespace qhost {

namespace {

// One at once: with up to sixteen closes under way, two creations at once
// still fought over the lock often enough to cost more CPU than the turns.
std::mutex g_turn;

} // namespace

int open_new_file(const std::string& path, int flags, mode_t mode) {
    return open_new_file_at(AT_FDCWD, path.c_str(), flags, mode);
}

int open_new_file_at(int dir_fd, const char* name, int flags, mode_t mode) {
    std::lock_guard<std::mutex> hold(g_turn);
    return ::openat(dir_fd, name, flags, mode);
}

} // namespace qhost
