// Renaming a file under a name that must not exist yet: a file written under a
// working name becomes visible under its final name whole, and never in place
// of another one.
#include "platform/baselib/baselib.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The kernel or the file system does not offer the flag, as opposed to
// refusing the rename of this pair of names.
bool flag_unsupported(int err) {
    return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP;
}

// link(2) says EPERM when the file system has no hard links.
bool links_unsupported(int err) {
    return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP;
}

// A second name for the file, then the first one dropped.  The target is
// never touched when it exists: link() refuses with EEXIST.  Returns 1, 0 with
// errno set, or -1 when the file system has no hard links.
int link_then_unlink(const char* from, const char* to) {
    if (link(from, to) != 0)
        return links_unsupported(errno) ? -1 : 0;
    if (unlink(from) != 0) {
        // Both names would stay: take the new one back, so that the caller's
        // failure leaves nothing under the final name.
        int saved = errno;
        unlink(to);
        errno = saved;
        return 0;
    }
    return 1;
}

// For file systems with neither: the test and the rename are two steps, which
// is as close as they allow.
int check_then_rename(const char* from, const char* to) {
    struct stat st;
    if (lstat(to, &st) == 0) {
        errno = EEXIST;
        return 0;
    }
    if (errno != ENOENT)
        return 0;
    return std::rename(from, to) == 0 ? 1 : 0;
}

} // namespace

extern "C" QB_API int qb_rename_noreplace(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) {
        errno = EINVAL;
        return 0;
    }
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 1;
    if (!flag_unsupported(errno))
        return 0;
#endif
    int linked = link_then_unlink(from, to);
    if (linked >= 0)
        return linked;
    return check_then_rename(from, to);
}
