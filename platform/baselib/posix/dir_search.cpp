// Searching a directory for regular files whose names match a pattern.
#include "platform/baselib/baselib.h"
#include "platform/baselib/wildcard.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>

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
        if (fstatat(dirfd(search->dir), entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        size_t n = std::strlen(entry->d_name);
        if (n >= sizeof block->name) {
            continue;
        }
        std::memcpy(block->name, entry->d_name, n + 1);
        block->size = static_cast<int64_t>(st.st_size);
        // 1: read-only, as the owner may not write it; 0: a plain file.
        block->attributes = (st.st_mode & S_IWUSR) ? 0 : 1;
        return true;
    }
    return false;
}

} // namespace

extern "C" QB_API int ff_findfirst(const char* pattern, FF_BLOCK* block, int attributes,
                                   int reserved) {
    (void)attributes;
    (void)reserved;
    if (block == nullptr) {
        return 1;
    }
    block->handle = nullptr;
    block->name[0] = '\0';
    block->size = 0;
    block->attributes = 0;
    block->pattern[0] = '\0';
    char dir[PTH_MAX];
    if (pattern == nullptr || !split_pattern(pattern, dir, block->pattern)) {
        return 1;
    }
    auto* search = new (std::nothrow) SEARCH{opendir(dir)};
    if (search == nullptr || search->dir == nullptr) {
        delete search;
        return 1;
    }
    block->handle = search;
    return ff_findnext(block);
}

extern "C" QB_API int ff_findnext(FF_BLOCK* block) {
    if (block == nullptr || block->handle == nullptr) {
        return 1;
    }
    if (next_match(block, static_cast<SEARCH*>(block->handle))) {
        return 0;
    }
    block->name[0] = '\0';
    return 1;
}

extern "C" QB_API void ff_endfind(FF_BLOCK* block) {
    if (block == nullptr || block->handle == nullptr) {
        return;
    }
    auto* search = static_cast<SEARCH*>(block->handle);
    closedir(search->dir);
    delete search;
    block->handle = nullptr;
}
