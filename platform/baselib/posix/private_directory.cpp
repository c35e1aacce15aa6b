// Directories that hold private files, and keeping secrets out of core dumps.
#include "platform/baselib/baselib.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" QB_API int qb_private_directory(const char* path) {
    if (path == nullptr || path[0] == '\0')
        return QB_DIR_NOT_CREATED;
    struct stat st;
    if (stat(path, &st) != 0) {
        // pth_create_path makes every directory it creates owner-only.
        return pth_create_path(path) ? QB_DIR_CREATED : QB_DIR_NOT_CREATED;
    }
    if (!S_ISDIR(st.st_mode))
        return QB_DIR_NOT_A_DIR;
    // Whoever may write the directory can remove our files and plant others.
    if (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QB_DIR_OTHERS_WRITE;
    return QB_DIR_PRIVATE;
}

extern "C" QB_API int qb_disable_core_dumps(void) {
    struct rlimit none {};
    bool ok = setrlimit(RLIMIT_CORE, &none) == 0;
    // Not dumpable also keeps other processes of the user from attaching.
    ok = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ok;
    return ok ? 1 : 0;
}
