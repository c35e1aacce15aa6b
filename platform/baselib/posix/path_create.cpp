// Creating directory trees and asking what a name stands for.
#include "platform/baselib/baselib.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Directories made here hold mail and session logs: owner only.
const mode_t kDirMode = 0700;

bool is_directory(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool make_one(const char* path) {
    if (mkdir(path, kDirMode) == 0) {
        return true;
    }
    // Another thread or process may have made it meanwhile.
    return errno == EEXIST && is_directory(path);
}

} // namespace

extern "C" QB_API int pth_create_path(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return 0;
    }
    size_t len = std::strlen(path);
    if (len >= PTH_MAX) {
        return 0;
    }
    char work[PTH_MAX];
    std::memcpy(work, path, len + 1);
    while (len > 1 && work[len - 1] == '/') {
        work[--len] = '\0';
    }
    if (is_directory(work)) {
        return 1;
    }
    // Each parent in turn, from the top; the leading '/' of an absolute path
    // is not a component.
    for (size_t i = 1; i < len; ++i) {
        if (work[i] != '/' || work[i - 1] == '/') {
            continue;
        }
        work[i] = '\0';
        bool ok = make_one(work);
        work[i] = '/';
        if (!ok) {
            return 0;
        }
    }
    return make_one(work) ? 1 : 0;
}

extern "C" QB_API int qb_create_private_dir(const char* path) {
    if (path == nullptr || path[0] == '\0' || std::strlen(path) >= PTH_MAX) {
        return 0;
    }
    if (mkdir(path, kDirMode) == 0) {
        char parent[PTH_MAX];
        return qb_dirname(path, parent) && qb_fsync_dir(parent) ? 1 : 0;
    }
    struct stat st;
    if (errno != EEXIST || lstat(path, &st) != 0) {
        return 0;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        return 0;
    }
    return (st.st_mode & 077) == 0 || chmod(path, kDirMode) == 0 ? 1 : 0;
}

extern "C" QB_API int check_existence(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return 0;
    }
    // The name itself first: a free name, the answer a new spool file's name
    // waits for, then costs one look-up.
    struct stat st;
    if (lstat(path, &st) != 0) {
        return 0;
    }
    // A dangling link, or one we may not follow, is still something of that
    // name.
    if (S_ISLNK(st.st_mode) && stat(path, &st) != 0) {
        return 3;
    }
    if (S_ISREG(st.st_mode)) {
        return 1;
    }
    return S_ISDIR(st.st_mode) ? 2 : 3;
}
