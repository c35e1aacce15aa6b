// Creating directory trees and asking what a name stands for.  Both '\' and
// '/' separate components, as the system itself accepts either.
#include "platform/baselib/baselib.h"

#include <cstring>
#include <windows.h>

#include "platform/baselib/win32/owner_only.h"

namespace {

bool is_sep(char c) {
    return c == '\\' || c == '/';
}

bool is_directory(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Directories made here hold mail and session logs: owner only.
bool make_one(const char* path, SECURITY_ATTRIBUTES* owner_only) {
    if (CreateDirectoryA(path, owner_only)) {
        return true;
    }
    // Another thread or process may have made it meanwhile.
    return GetLastError() == ERROR_ALREADY_EXISTS && is_directory(path);
}

// Length of the part that names no directory to create: "C:\", "\\server\share\",
// a leading separator, or nothing.
size_t root_length(const char* path, size_t len) {
    if (len >= 2 && path[1] == ':') {
        return len >= 3 && is_sep(path[2]) ? 3 : 2;
    }
    if (len >= 2 && is_sep(path[0]) && is_sep(path[1])) {
        // Past the server and the share names.
        size_t i = 2;
        for (int parts = 0; parts < 2 && i < len; ++parts) {
            while (i < len && !is_sep(path[i])) {
                ++i;
            }
            if (i < len) {
                ++i;
            }
        }
        return i;
    }
    return len > 0 && is_sep(path[0]) ? 1 : 0;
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
    size_t root = root_length(work, len);
    while (len > root && len > 1 && is_sep(work[len - 1])) {
        work[--len] = '\0';
    }
    if (is_directory(work)) {
        return 1;
    }
    qb_baselib::OwnerOnly owner_only;
    if (owner_only.get() == nullptr) {
        return 0;
    }
    // Each parent in turn, from the top.
    for (size_t i = root + 1; i < len; ++i) {
        if (!is_sep(work[i]) || is_sep(work[i - 1])) {
            continue;
        }
        char kept = work[i];
        work[i] = '\0';
        bool ok = make_one(work, owner_only.get());
        work[i] = kept;
        if (!ok) {
            return 0;
        }
    }
    return make_one(work, owner_only.get()) ? 1 : 0;
}

extern "C" QB_API int check_existence(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return 0;
    }
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD err = GetLastError();
        // An entry we may not look into is still something of that name.
        return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ||
                       err == ERROR_INVALID_NAME
                   ? 0
                   : 3;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return 2;
    }
    return (attributes & FILE_ATTRIBUTE_DEVICE) ? 3 : 1;
}
