// Searching a directory for regular files whose names match a pattern.
#include "platform/baselib/dir_search.h"
#include "platform/baselib/wildcard.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>

using namespace qb_baselib;

namespace {

struct SEARCH {
    DIR* dir;
};

// Splits "dir/pattern" into the directory to open and the name pattern.
bool split_pattern(const char* full, char* dir, char* pattern) {
    const char* last = std::strrchr(full, '/');
    const char* name = last ? last + 1 : full;
    size_t dir_len = last ? static_cast<size_t>(last - full) : 0;
    if (dir_len >= PTH_MAX || std::strlen(name) >= PTH_MAX) {
        return false;
    }
    if (last == nullptr) {
        std::strcpy(dir, ".");
    } else if (dir_len == 0) {
        std::strcpy(dir, "/");
    } else {
        std::memcpy(dir, full, dir_len);
        dir[dir_len] = '\0';
    }
    std::strcpy(pattern, name);
    return true;
}

// Fills block from the next matching regular file; false at the end.
bool next_match(FF_BLOCK* block, SEARCH* search) {
    while (dirent* entry = readdir(search->dir)) {
        if (!qb_baselib::wildcard_match(block->pattern, entry->d_name)) {
            continue;
        }
        struct stat st;
        // A link is not a regular file, whatever it points to.
        if (fstatat(dirfd(search->dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode)) {
            continue;
        }
        // Read-only when the owner may not write it.
        if (dir_search_take(block, entry->d_name, static_cast<int64_t>(st.st_size),
                            (st.st_mode & S_IWUSR) == 0)) {
            return true;
        }
    }
    return false;
}

} // namespace

void* qb_baselib::dir_search_open(const char* pattern, char* name_pattern) {
    char dir[PTH_MAX];
    if (!split_pattern(pattern, dir, name_pattern)) {
        return nullptr;
    }
    auto* search = new (std::nothrow) SEARCH{opendir(dir)};
    if (search == nullptr || search->dir == nullptr) {
        delete search;
        return nullptr;
    }
    return search;
}

bool qb_baselib::dir_search_next(void* search, FF_BLOCK* block) {
    return next_match(block, static_cast<SEARCH*>(search));
}

void qb_baselib::dir_search_close(void* search) {
    auto* s = static_cast<SEARCH*>(search);
    closedir(s->dir);
    delete s;
}
