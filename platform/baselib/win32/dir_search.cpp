// Searching a directory for regular files whose names match a pattern.  The
// pattern is matched here, not by the system, whose matching also takes the
// short 8.3 names into account ("*.QDD" would find "P0001.QDDX").
#include "platform/baselib/dir_search.h"
#include "platform/baselib/wildcard.h"

#include <cstring>
#include <new>
#include <windows.h>

using namespace qb_baselib;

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
        if (d.dwFileAttributes &
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT)) {
            continue;
        }
        if (!qb_baselib::wildcard_match(block->pattern, d.cFileName)) {
            continue;
        }
        if (dir_search_take(block, d.cFileName,
                            (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow,
                            (d.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)) {
            return true;
        }
    }
}

} // namespace

void* qb_baselib::dir_search_open(const char* pattern, char* name_pattern) {
    char search_path[PTH_MAX];
    if (!split_pattern(pattern, search_path, name_pattern)) {
        return nullptr;
    }
    auto* search = new (std::nothrow) SEARCH{};
    if (search == nullptr) {
        return nullptr;
    }
    search->handle = FindFirstFileA(search_path, &search->data);
    if (search->handle == INVALID_HANDLE_VALUE) {
        delete search;
        return nullptr;
    }
    search->pending = true;
    return search;
}

bool qb_baselib::dir_search_next(void* search, FF_BLOCK* block) {
    return next_match(block, static_cast<SEARCH*>(search));
}

void qb_baselib::dir_search_close(void* search) {
    auto* s = static_cast<SEARCH*>(search);
    FindClose(s->handle);
    delete s;
}
