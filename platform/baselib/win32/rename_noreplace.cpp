// Renaming a file under a name that must not exist yet: a file written under a
// working name becomes visible under its final name whole, and never in place
// of another one.
#include "platform/baselib/baselib.h"

#include <cerrno>
#include <windows.h>

#include "platform/baselib/win32/owner_only.h"

extern "C" QB_API int qb_rename_noreplace(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) {
        errno = EINVAL;
        return 0;
    }
    // Without MOVEFILE_REPLACE_EXISTING the system refuses an existing target
    // in the same step as the rename.
    if (MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH)) {
        return 1;
    }
    qb_baselib::set_errno_from_last_error();
    // A directory in the way is refused as "access denied"; the caller's
    // question is whether the name was free.
    if (GetFileAttributesA(from) != INVALID_FILE_ATTRIBUTES &&
        GetFileAttributesA(to) != INVALID_FILE_ATTRIBUTES) {
        errno = EEXIST;
    }
    return 0;
}
