// A file written under a working name is put in place whole or not at all:
// whoever reads the final name, even after a crash, sees either the old file
// or every byte of the new one.  Synced before the rename, or a crash could
// leave the new name on an empty file; the directory synced after it, or a
// crash could bring the old file back after a caller was told it was gone.
// A stream whose writes failed (its error mark set) is never put in place.
#include <cerrno>
#include <cstdio>

#include "platform/baselib/baselib.h"

extern "C" QB_API int qb_commit_file(FILE* stream, const char* temp, const char* path) {
    bool ok = !std::ferror(stream) && qb_fsync_file(stream) != 0;
    int why = ok ? 0 : (errno != 0 ? errno : EIO);
    if (std::fclose(stream) != 0 && ok) {
        ok = false;
        why = errno;
    }
    if (ok && qb_rename_replace(temp, path) == 0) {
        ok = false;
        why = errno;
    }
    if (!ok) {
        std::remove(temp);
        errno = why;
        return 0;
    }
    char dir[PTH_MAX];
    if (qb_dirname(path, dir) == 0) {
        errno = ENAMETOOLONG;
        return 0;
    }
    return qb_fsync_dir(dir);
}
