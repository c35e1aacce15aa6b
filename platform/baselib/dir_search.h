// What each back end gives the directory search: a search opened on the
// directory of a pattern, its next regular file whose name matches, and its
// end.  The search block's handling is the same everywhere (dir_search.cpp).
#pragma once

#include "platform/baselib/baselib.h"

namespace qb_baselib {

// Opens a search of the directory that pattern names and writes the name
// part into name_pattern (PTH_MAX); nullptr when either cannot be had.
void* dir_search_open(const char* pattern, char* name_pattern);
// Fills block's name, size and attributes from the next regular file whose
// name matches block->pattern; false at the end.
bool dir_search_next(void* search, FF_BLOCK* block);
void dir_search_close(void* search);

// Copies one match into block; false when its name does not fit.
bool dir_search_take(FF_BLOCK* block, const char* name, int64_t size, bool read_only);

} // namespace qb_baselib
