// File services for data that must survive a crash or stay private.
#include "platform/baselib/baselib.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/baselib/win32/owner_only.h"

namespace {

const int kReplaceAttempts = 100;
const DWORD kReplaceWaitMs = 20;

struct OPEN_PLAN {
    DWORD access = 0;
    DWORD disposition = 0;
    int crt_flags = 0;
};

// What CreateFile and the C runtime are given for an fopen mode; false when
// the mode is unknown.
bool plan_open(const char* mode, OPEN_PLAN* plan) {
    if (mode[0] == '\0') {
        return false;
    }
    bool plus = false;
    bool exclusive = false;
    bool binary = false;
    for (const char* p = mode + 1; *p; ++p) {
        if (*p == '+') {
            plus = true;
        } else if (*p == 'x') {
            exclusive = true;
        } else if (*p == 'b') {
            binary = true;
        } else if (*p != 't') {
            return false;
        }
    }
    // Text files are read and written in text mode, as every other file of
    // the system: "b" alone asks for the bytes as they are.
    plan->crt_flags = binary ? _O_BINARY : _O_TEXT;
    switch (mode[0]) {
    case 'r':
        if (exclusive) {
            return false;
        }
        plan->access = GENERIC_READ | (plus ? GENERIC_WRITE : 0);
        plan->disposition = OPEN_EXISTING;
        plan->crt_flags |= plus ? _O_RDWR : _O_RDONLY;
        return true;
    case 'w':
        plan->access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
        plan->disposition = exclusive ? CREATE_NEW : CREATE_ALWAYS;
        plan->crt_flags |= plus ? _O_RDWR : _O_WRONLY;
        return true;
    case 'a':
        plan->access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
        plan->disposition = exclusive ? CREATE_NEW : OPEN_ALWAYS;
        plan->crt_flags |= (plus ? _O_RDWR : _O_WRONLY) | _O_APPEND;
        return true;
    default:
        return false;
    }
}

// The stream's mode for _fdopen: the caller's, with the 'x' that the
// creation above has already honoured left out.
void stream_mode(const char* mode, char* out) {
    size_t n = 0;
    for (const char* p = mode; *p && n < 7; ++p) {
        if (*p != 'x') {
            out[n++] = *p;
        }
    }
    out[n] = '\0';
}

} // namespace

extern "C" QB_API FILE* qb_fopen_private(const char* path, const char* mode) {
    OPEN_PLAN plan;
    if (path == nullptr || mode == nullptr || !plan_open(mode, &plan)) {
        errno = EINVAL;
        return nullptr;
    }
    // The descriptor is given to CreateFile itself, so no other user can open
    // the file between its creation and a later change of its rights; an
    // existing file keeps the rights it has.
    qb_baselib::OwnerOnly owner_only;
    if (owner_only.get() == nullptr) {
        errno = EACCES;
        return nullptr;
    }
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, never its target; a
    // link found under the name is then refused, as on other systems.
    HANDLE h = CreateFileA(
        path, plan.access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, owner_only.get(),
        plan.disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        qb_baselib::set_errno_from_last_error();
        return nullptr;
    }
    if (qb_baselib::is_reparse_point(h)) {
        CloseHandle(h);
        errno = ELOOP;
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), plan.crt_flags);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
        return nullptr;
    }
    char crt_mode[8];
    stream_mode(mode, crt_mode);
    FILE* stream = _fdopen(fd, crt_mode);
    if (stream == nullptr) {
        int saved = errno;
        _close(fd);
        errno = saved;
    }
    return stream;
}

extern "C" QB_API int qb_fsync_file(FILE* stream) {
    if (stream == nullptr || std::fflush(stream) != 0) {
        return 0;
    }
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return h != INVALID_HANDLE_VALUE && FlushFileBuffers(h) ? 1 : 0;
}

extern "C" QB_API int qb_cut_file_here(FILE* stream) {
    if (stream == nullptr || std::fflush(stream) != 0) {
        return 0;
    }
    // The descriptor's position after the flush is the byte offset on disk,
    // whatever the stream's text mode made of its line ends.
    __int64 at = _lseeki64(_fileno(stream), 0, SEEK_CUR);
    __int64 size = _filelengthi64(_fileno(stream));
    if (at < 0 || size < 0) {
        return 0;
    }
    return size <= at || _chsize_s(_fileno(stream), at) == 0 ? 1 : 0;
}

extern "C" QB_API int qb_fsync_dir(const char* dir) {
    if (dir == nullptr) {
        return 0;
    }
    // Directory entries are journaled by the file system, and every rename
    // here is written through; what is left is to make sure the directory is
    // there, and to flush it where the system allows that.
    HANDLE h = CreateFileA(dir[0] ? dir : ".", GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    bool is_dir = GetFileInformationByHandle(h, &info) &&
                  (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    FlushFileBuffers(h);
    CloseHandle(h);
    return is_dir ? 1 : 0;
}

extern "C" QB_API int qb_rename_replace(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) {
        return 0;
    }
    // One step that replaces an existing target: a reader sees the old file or
    // the new one, never none.  The system refuses while another handle has
    // the target open (a reader of the old version, a virus scanner); those
    // hold it briefly, so the rename is tried again for up to two seconds.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return 1;
        }
        DWORD err = GetLastError();
        bool held = err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION ||
                    err == ERROR_LOCK_VIOLATION;
        if (!held || attempt == kReplaceAttempts - 1 ||
            GetFileAttributesA(from) == INVALID_FILE_ATTRIBUTES) {
            SetLastError(err);
            qb_baselib::set_errno_from_last_error();
            return 0;
        }
        Sleep(kReplaceWaitMs);
    }
}
