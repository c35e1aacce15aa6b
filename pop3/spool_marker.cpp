#include "pop3/spool_marker.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/baselib/baselib.h"
#include "platform/baselib/file_handle.h"
#include "pop3/spool_file.h"

namespace {

constexpr const char* kMarkerName = "SPOOLING.QDM";
constexpr const char* kMarkerWorkingName = "SPOOLING.QDN";
// The marker's last line: a marker without it was not written by us whole.
constexpr const char* kEndLine = ".";

// A failed write marks the stream, which is then not put in place.
void write_names(FILE* file, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (std::fprintf(file, "%s\n", name.c_str()) < 0)
            return;
    std::fprintf(file, "%s\n", kEndLine);
}

// The names the marker at path holds; false when it is not whole.
bool read_names(const char* path, std::unordered_set<std::string>* names) {
    FileHandle file(qb_fopen_owned(path, "rt"));
    if (file == nullptr)
        return false;
    char line[PTH_MAX + 2];
    bool ended = false;
    while (std::fgets(line, sizeof line, file.get()) != nullptr) {
        if (ended)
            return false; // text after the end: not a marker of ours
        size_t n = std::strcspn(line, "\r\n");
        if (line[n] == '\0')
            return false; // a line longer than any name
        line[n] = '\0';
        if (std::strcmp(line, kEndLine) == 0)
            ended = true;
        else
            names->emplace(line);
    }
    return ended && !std::ferror(file.get());
}

} // namespace

namespace spool_marker {

bool put(const char* dir) {
    char marker[PTH_MAX];
    char working[PTH_MAX];
    if (pth_make_path(marker, dir, kMarkerName) == 0 ||
        pth_make_path(working, dir, kMarkerWorkingName) == 0) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::vector<std::string> names = spool_names_in(dir, kSpoolExtension);
    FILE* file = qb_fopen_fresh(working, "wt");
    if (file == nullptr)
        return false;
    write_names(file, names);
    return qb_commit_file(file, working, marker) != 0;
}

bool remove(const char* dir) {
    char marker[PTH_MAX];
    if (pth_make_path(marker, dir, kMarkerName) == 0) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (std::remove(marker) != 0 && errno != ENOENT)
        return false;
    return qb_fsync_dir(dir) != 0;
}

void recover(const char* dir) {
    if (dir == nullptr || dir[0] == '\0')
        return;
    char marker[PTH_MAX];
    char working[PTH_MAX];
    if (pth_make_path(marker, dir, kMarkerName) == 0 ||
        pth_make_path(working, dir, kMarkerWorkingName) == 0)
        return;
    if (check_existence(working) == 1)
        std::remove(working); // a marker cut off before it was put: nothing came after it
    if (check_existence(marker) != 1)
        return;
    std::unordered_set<std::string> whole;
    if (read_names(marker, &whole)) {
        bool all_gone = true;
        for (const std::string& name : spool_names_in(dir, kSpoolExtension)) {
            char path[PTH_MAX];
            if (whole.count(name) != 0 || pth_make_path(path, dir, name.c_str()) == 0)
                continue;
            if (std::remove(path) != 0)
                all_gone = false;
        }
        // The marker goes only once the removals are on disk: until then it
        // must still tell the files apart.
        if (!all_gone || qb_fsync_dir(dir) == 0)
            return;
    }
    std::remove(marker);
}

} // namespace spool_marker
