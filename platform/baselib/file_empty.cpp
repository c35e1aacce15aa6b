// A file cut to nothing only when it is plainly this user's alone: whoever
// empties a spool file for reuse (the removing thread, a session's first look
// at a directory) must never cut what a link or a second name leads to.
#include <cstdio>

#include "platform/baselib/baselib.h"

extern "C" QB_API int qb_empty_file_at(const char* path) {
    FILE* file = qb_fopen_reused(path, "wb");
    return file != nullptr && std::fclose(file) == 0 ? 1 : 0;
}
