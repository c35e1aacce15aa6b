// Directories that hold private files, and keeping secrets out of crash dumps.
#include "platform/baselib/baselib.h"

#include <windows.h>

#include "platform/baselib/win32/owner_only.h"

extern "C" QB_API int qb_private_directory(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return QB_DIR_NOT_CREATED;
    }
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // pth_create_path makes every directory it creates owner-only.
        return pth_create_path(path) ? QB_DIR_CREATED : QB_DIR_NOT_CREATED;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return QB_DIR_NOT_A_DIR;
    }
    // A directory link would put our files wherever it points.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return QB_DIR_OTHERS_WRITE;
    }
    // Rights on Windows come from the directory's DACL, inherited by what is
    // created in it, and every file of ours is made with an owner-only one;
    // the owner is what can be told apart here.
    HANDLE h =
        CreateFileA(path, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return QB_DIR_PRIVATE;
    }
    bool ours = qb_baselib::owned_by_current_user(h);
    CloseHandle(h);
    return ours ? QB_DIR_PRIVATE : QB_DIR_OTHERS_WRITE;
}

extern "C" QB_API int qb_disable_core_dumps(void) {
    // No core files on Windows; the error reporting's dialog and its dump of
    // the process are turned off for this process.
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    return 1;
}
