// Opening files whose name another program might have prepared: working files
// created anew, and files taken in only when they are plainly ours.
#include "platform/baselib/baselib.h"
#include "platform/baselib/stream_mode.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/baselib/win32/owner_only.h"

namespace {

// The fopen mode with "x" added, so that the file is created exclusively.
bool exclusive_mode(const char* mode, char* out, size_t size) {
    size_t n = std::strlen(mode);
    if (n == 0 || n + 2 > size || (mode[0] != 'w' && mode[0] != 'a')) {
        return false;
    }
    std::memcpy(out, mode, n + 1);
    if (std::strchr(mode, 'x') == nullptr) {
        out[n] = 'x';
        out[n + 1] = '\0';
    }
    return true;
}

// Removes whatever stands under path: a link itself (never its target), or a
// stale file, read-only ones too.
bool remove_name(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD err = GetLastError();
        return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        // A directory link is removed as a directory; a real directory is not ours to remove.
        if (link && RemoveDirectoryA(path)) {
            return true;
        }
        errno = EISDIR;
        return false;
    }
    if (DeleteFileA(path)) {
        return true;
    }
    qb_baselib::set_errno_from_last_error();
    return false;
}

FILE* stream_for(HANDLE h, int crt_flags, const char* mode) {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), crt_flags);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
        return nullptr;
    }
    FILE* stream = _fdopen(fd, mode);
    if (stream == nullptr) {
        int saved = errno;
        _close(fd);
        errno = saved;
    }
    return stream;
}

bool binary_mode(const char* mode) {
    return std::strchr(mode, 'b') != nullptr;
}

} // namespace

extern "C" QB_API FILE* qb_fopen_fresh(const char* path, const char* mode) {
    char excl[16];
    if (path == nullptr || mode == nullptr || !exclusive_mode(mode, excl, sizeof excl)) {
        errno = EINVAL;
        return nullptr;
    }
    if (!remove_name(path)) {
        return nullptr;
    }
    // qb_fopen_private creates with CREATE_NEW and never through a link.
    return qb_fopen_private(path, excl);
}

extern "C" QB_API FILE* qb_fopen_unique(char* path_template) {
    size_t n = path_template == nullptr ? 0 : std::strlen(path_template);
    if (n < 6 || std::strcmp(path_template + n - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (size_t i = n - 6; i < n; ++i) {
            path_template[i] = kLetters[g_random(static_cast<int>(sizeof kLetters - 1))];
        }
        FILE* stream = qb_fopen_private(path_template, "wx");
        if (stream != nullptr || errno != EEXIST) {
            return stream;
        }
    }
    errno = EEXIST;
    return nullptr;
}

namespace {

// Opens path for access (GENERIC_READ or GENERIC_WRITE) only when it is a
// plain disk file of this user's, not a link, a device or a pipe, and with
// alone set one that has no other name; INVALID_HANDLE_VALUE otherwise
// (errno ELOOP, EPERM or the open's).
HANDLE open_plainly_ours(const char* path, DWORD access, DWORD share, bool alone) {
    HANDLE h = CreateFileA(path, access, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        qb_baselib::set_errno_from_last_error();
        return h;
    }
    if (qb_baselib::is_reparse_point(h)) {
        CloseHandle(h);
        errno = ELOOP;
        return INVALID_HANDLE_VALUE;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !qb_baselib::owned_by_current_user(h) ||
        (alone && (!GetFileInformationByHandle(h, &info) || info.nNumberOfLinks != 1))) {
        CloseHandle(h);
        errno = EPERM;
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

} // namespace

extern "C" QB_API FILE* qb_fopen_owned(const char* path, const char* mode) {
    if (!qb_baselib::one_way_mode(path, mode, 'r'))
        return nullptr;
    HANDLE h = open_plainly_ours(path, GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false);
    if (h == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    return stream_for(h, (binary_mode(mode) ? _O_BINARY : _O_TEXT) | _O_RDONLY,
                      binary_mode(mode) ? "rb" : "r");
}

extern "C" QB_API FILE* qb_fopen_reused(const char* path, const char* mode) {
    if (!qb_baselib::one_way_mode(path, mode, 'w'))
        return nullptr;
    // Not emptied at the open: only once it is known to be a file of ours alone.
    HANDLE h = open_plainly_ours(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, true);
    if (h == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    if (!SetEndOfFile(h)) {
        qb_baselib::set_errno_from_last_error();
        CloseHandle(h);
        return nullptr;
    }
    return stream_for(h, (binary_mode(mode) ? _O_BINARY : _O_TEXT) | _O_WRONLY,
                      binary_mode(mode) ? "wb" : "w");
}
