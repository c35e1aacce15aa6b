// A lock on a file that every process of the machine sees, for files that
// several programs rewrite (the account file: the dialog and the tool).
#include "platform/baselib/baselib.h"

#include <cerrno>
#include <io.h>
#include <windows.h>

#include "platform/baselib/win32/owner_only.h"

namespace {

constexpr unsigned kRetryMs = 10;

} // namespace

extern "C" QB_API int qb_lock_file(const char* path, unsigned wait_ms) {
    if (path == nullptr || path[0] == '\0') {
        errno = EINVAL;
        return -1;
    }
    qb_baselib::OwnerOnly owner_only;
    if (owner_only.get() == nullptr) {
        errno = EACCES;
        return -1;
    }
    HANDLE h =
        CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, owner_only.get(),
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        qb_baselib::set_errno_from_last_error();
        return -1;
    }
    if (qb_baselib::is_reparse_point(h)) {
        CloseHandle(h);
        errno = ELOOP;
        return -1;
    }
    // A byte-range lock belongs to the handle, so two handles of one process
    // exclude each other just as two processes do; it ends when the holder dies.
    ULONGLONG give_up = GetTickCount64() + wait_ms;
    for (;;) {
        OVERLAPPED at{};
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            break;
        }
        DWORD err = GetLastError();
        if ((err != ERROR_LOCK_VIOLATION && err != ERROR_IO_PENDING) ||
            GetTickCount64() >= give_up) {
            CloseHandle(h);
            errno = err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING ? EWOULDBLOCK : EIO;
            return -1;
        }
        qb_sleep_ms(kRetryMs);
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
        return -1;
    }
    return fd;
}

extern "C" QB_API void qb_unlock_file(int handle) {
    if (handle < 0) {
        return;
    }
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
    if (h != INVALID_HANDLE_VALUE) {
        OVERLAPPED at{};
        UnlockFileEx(h, 0, 1, 0, &at);
    }
    _close(handle);
}
