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
    std::lock_guard<std::mutex> hold(g_turn);
    return ::open(path.c_str(), flags, mode);
}

} // namespace qhost
