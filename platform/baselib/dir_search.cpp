// Searching a directory for regular files whose names match a pattern: the
// search block's life, over each back end's directory calls.
#include "platform/baselib/dir_search.h"

#include <cstring>

using namespace qb_baselib;

bool qb_baselib::dir_search_take(FF_BLOCK* block, const char* name, int64_t size, bool read_only) {
    size_t n = std::strlen(name);
    // The name and its terminator must both fit. A refused name leaves the block untouched, and
    // next_match in the POSIX back end then moves on to the next entry.
    if (n >= sizeof block->name) {
        return false;
    }
    std::memcpy(block->name, name, n + 1);
    block->size = size;
    // 1: read-only; 0: a plain file.
    block->attributes = read_only ? 1 : 0;
    return true;
}

extern "C" QB_API int ff_findfirst(const char* pattern, FF_BLOCK* block, int attributes,
                                   int reserved) {
    (void)attributes;
    (void)reserved;
    if (block == nullptr) {
        return 1;
    }
    // The old handle is overwritten unread, so a block with an open search must go through
    // ff_endfind first. Clearing it before the early returns makes ff_findnext and ff_endfind
    // harmless after a failed open.
    block->handle = nullptr;
    block->name[0] = '\0';
    block->size = 0;
    block->attributes = 0;
    block->pattern[0] = '\0';
    if (pattern == nullptr) {
        return 1;
    }
    block->handle = dir_search_open(pattern, block->pattern);
    if (block->handle == nullptr) {
        return 1;
    }
    // With no match this returns 1 but leaves the handle open, so ff_endfind is still needed.
    return ff_findnext(block);
}

extern "C" QB_API int ff_findnext(FF_BLOCK* block) {
    if (block == nullptr || block->handle == nullptr) {
        return 1;
    }
    if (dir_search_next(block->handle, block)) {
        return 0;
    }
    block->name[0] = '\0';
    return 1;
}

extern "C" QB_API void ff_endfind(FF_BLOCK* block) {
    if (block == nullptr || block->handle == nullptr) {
        return;
    }
    dir_search_close(block->handle);
    block->handle = nullptr;
}
