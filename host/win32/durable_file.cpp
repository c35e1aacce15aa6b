// The durable-file calls the Windows host uses: whole files read, and a file
// replaced through a new private file beside it that is flushed to the disk
// and renamed over the old one in one step.
#include "host/durable_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <io.h>
#include <windows.h>

#include "platform/baselib/baselib.h"

namespace qhost {

std::string errno_text(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool read_whole_file(const std::string& path, std::string* out) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr)
        return false;
    out->clear();
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        out->append(buffer, n);
    bool ok = std::ferror(in) == 0;
    std::fclose(in);
    return ok;
}

// The rights of a Windows file come from its DACL, made owner-only for every
// new file of ours: the mode has no counterpart.
bool replace_file_atomically(const std::string& path, std::string_view data, mode_t /*mode*/,
                             bool /*keep_mode*/, std::string* error) {
    std::string temp = path + ".tmp." + std::to_string(GetCurrentProcessId());
    std::FILE* out = qb_fopen_private(temp.c_str(), "wb");
    if (out == nullptr) {
        if (error)
            *error = errno_text("cannot create " + temp);
        return false;
    }
    bool ok = std::fwrite(data.data(), 1, data.size(), out) == data.size() &&
              std::fflush(out) == 0 &&
              FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(out))));
    ok = std::fclose(out) == 0 && ok;
    if (!ok || !MoveFileExA(temp.c_str(), path.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        if (error)
            *error =
                "cannot write " + path + " (system error " + std::to_string(GetLastError()) + ")";
        DeleteFileA(temp.c_str());
        return false;
    }
    return true;
}

} // namespace qhost
