// Searching a directory for regular files whose names match a pattern.  The
// pattern is matched here, not by the system, whose matching also takes the
// short 8.3 names into account ("*.QDD" would find "P0001.QDDX").
#include "platform/baselib/baselib.h"
#include "platform/baselib/wildcard.h"

#include <cstring>
#include <new>
#include <windows.h>

namespace {

struct SEARCH {
    HANDLE handle;
    bool pending; // the entry in data has not been looked at yet
    WIN32_FIND_DATAA data;
};

bool is_sep(char c) {
    return c == '\\' || c == '/';
}

// Splits "dir\pattern" (either separator) into "dir\*" to search and the
// name pattern.
bool split_pattern(const char* full, char* search, char* pattern) {
    const char* last = nullptr;
    for (const char* p = full; *p; ++p) {
        if (is_sep(*p) || (*p == ':' && p == full + 1)) {
            last = p;
        }
    }
    const char* name = last ? last + 1 : full;
    size_t dir_len = last ? static_cast<size_t>(last - full) + 1 : 0;
    if (dir_len + 2 >= PTH_MAX || std::strlen(name) >= PTH_MAX) {
        return false;
    }
    std::memcpy(search, full, dir_len);
    std::strcpy(search + dir_len, "*");
    std::strcpy(pattern, name);
    return true;
}

bool next_match(FF_BLOCK* block, SEARCH* search) {
    for (;;) {
        if (!search->pending && !FindNextFileA(search->handle, &search->data)) {
            return false;
        }
        search->pending = false;
        const WIN32_FIND_DATAA& d = search->data;
        if (d.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
            continue;
        }
        if (!qb_baselib::wildcard_match(block->pattern, d.cFileName)) {
            continue;
        }
        size_t n = std::strlen(d.cFileName);
        if (n >= sizeof block->name) {
            continue;
        }
        std::memcpy(block->name, d.cFileName, n + 1);
        block->size = (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
        // 1: read-only; 0: a plain file.
        block->attributes = (d.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 1 : 0;
        return true;
    }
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
    char search_path[PTH_MAX];
    if (pattern == nullptr || !split_pattern(pattern, search_path, block->pattern)) {
        return 1;
    }
    auto* search = new (std::nothrow) SEARCH{};
    if (search == nullptr) {
        return 1;
    }
    search->handle = FindFirstFileA(search_path, &search->data);
    if (search->handle == INVALID_HANDLE_VALUE) {
        delete search;
        return 1;
    }
    search->pending = true;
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
    FindClose(search->handle);
    delete search;
    block->handle = nullptr;
}
