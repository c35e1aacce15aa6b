// Telling whether a file is still the version that was read.
#include "platform/baselib/baselib.h"

#include <cstring>
#include <io.h>
#include <windows.h>

namespace {

int64_t nanoseconds(const FILETIME& t) {
    uint64_t ticks = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return static_cast<int64_t>(ticks) * 100;
}

// Writes to the stamp only once the query has succeeded; fields it does not set keep the zeros
// both callers put there first.
bool fill(HANDLE h, QB_FILE_STAMP* stamp) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        return false;
    }
    stamp->exists = 1;
    // Volume and file index together identify the file, so another file renamed over the path
    // differs even at equal size.
    stamp->device = info.dwVolumeSerialNumber;
    stamp->inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    // The high half is widened before the shift, which a 32-bit value could not take: high 1 and
    // low 5 give 4294967301.
    stamp->size =
        static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    stamp->modified_ns = nanoseconds(info.ftLastWriteTime);
    // Windows keeps no change time; the creation time tells a file made anew.
    stamp->changed_ns = nanoseconds(info.ftCreationTime);
    return true;
}

} // namespace

extern "C" QB_API int qb_file_stamp(const char* path, QB_FILE_STAMP* stamp) {
    if (stamp == nullptr) {
        return 0;
    }
    // Cleared before the path is checked, so after any later failure exists reads 0.
    std::memset(stamp, 0, sizeof *stamp);
    if (path == nullptr) {
        return 0;
    }
    // No access asked for: only the file's information is read.
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return 0;
    }
    bool ok = fill(h, stamp);
    CloseHandle(h);
    if (!ok) {
        std::memset(stamp, 0, sizeof *stamp);
    }
    return ok ? 1 : 0;
}

// Describes the open file, whatever its path names by now. Nothing is flushed, so text still in
// the stream's buffer is missing from the size.
extern "C" QB_API int qb_file_stamp_of(FILE* stream, QB_FILE_STAMP* stamp) {
    if (stamp == nullptr) {
        return 0;
    }
    std::memset(stamp, 0, sizeof *stamp);
    if (stream == nullptr) {
        return 0;
    }
    // The handle still belongs to the stream, so it is not closed here.
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (h == INVALID_HANDLE_VALUE || !fill(h, stamp)) {
        std::memset(stamp, 0, sizeof *stamp);
        return 0;
    }
    return 1;
}
