#include <cstdio>
#include <windows.h>

#include "platform/baselib/baselib.h"
#include "platform/baselib/file_sync_path.h"

namespace qb_internal {

// Flushing needs a handle open for writing; sharing everything keeps the
// writer's and a reader's handles valid meanwhile.
bool sync_path(const char* path) {
    if (path == nullptr)
        return false;
    HANDLE h =
        CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = FlushFileBuffers(h) != 0;
    return CloseHandle(h) != 0 && ok;
}

// Flushing a whole volume needs administrator rights: each file is flushed.
bool sync_file_system(const char* const*, int) {
    return false;
}

} // namespace qb_internal

// The system writes back on its own; handing it the buffered text is all
// that can be done ahead of the sync.
extern "C" QB_API int qb_start_writeback(FILE* stream) {
    return stream != nullptr && std::fflush(stream) == 0 ? 1 : 0;
}
