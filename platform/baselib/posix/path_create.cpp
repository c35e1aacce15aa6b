// Creating directory trees and asking what a name stands for.
#include "platform/baselib/baselib.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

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

extern "C" QB_API int check_existence(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return 0;
    }
    struct stat st;
    if (stat(path, &st) == 0) {
        if (S_ISREG(st.st_mode)) {
            return 1;
        }
        return S_ISDIR(st.st_mode) ? 2 : 3;
    }
    // A dangling link or an entry we may not look into is still something of
    // that name.
    return lstat(path, &st) == 0 ? 3 : 0;
}
