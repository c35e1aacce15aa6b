// A lock on a file that every process of the machine sees, for files that
// several programs rewrite (the account file: the dialog and the tool).
#include "platform/baselib/baselib.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr unsigned kRetryMs = 10;

int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

extern "C" QB_API int qb_lock_file(const char* path, unsigned wait_ms) {
    if (path == nullptr || path[0] == '\0') {
        errno = EINVAL;
        return -1;
    }
    int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return -1;
    // flock belongs to the open file, so two handles of one process exclude
    // each other just as two processes do; it ends when the holder dies.
    int64_t give_up = now_ns() + static_cast<int64_t>(wait_ms) * 1000000;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || now_ns() >= give_up) {
            int saved = errno == EINTR ? EWOULDBLOCK : errno;
            close(fd);
            errno = saved;
            return -1;
        }
        qb_sleep_ms(kRetryMs);
    }
    return fd;
}

extern "C" QB_API void qb_unlock_file(int handle) {
    if (handle < 0)
        return;
    flock(handle, LOCK_UN);
    close(handle);
}
