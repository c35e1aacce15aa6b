#include "delivery/spool_search.h"

#include <cstdio>

#include "pop3/spool_file.h"

bool scratch_path(char* out, const char* scratch_dir, const char* name) {
    return pth_make_path(out, scratch_dir, name) != 0 && out[0] != '\0';
}

SpoolSearch::SpoolSearch(const char* scratch_dir) {
    char name[16];
    std::snprintf(name, sizeof name, "*.%s", kSpoolExtension);
    char pattern[PTH_MAX];
    if (!scratch_path(pattern, scratch_dir, name))
        return;
    started_ = true;
    found_ = ff_findfirst(pattern, &block_, 0, 0) == 0;
}

SpoolSearch::~SpoolSearch() {
    end();
}

void SpoolSearch::next() {
    if (found_)
        found_ = ff_findnext(&block_) == 0;
}

void SpoolSearch::end() {
    if (started_)
        ff_endfind(&block_);
    started_ = false;
    found_ = false;
}

bool SpoolRemover::remove(const char* path) {
    if (std::remove(path) != 0)
        return false;
    removed_ = true;
    return true;
}

SpoolRemover::~SpoolRemover() {
    if (removed_)
        qb_fsync_dir(scratch_dir_);
}
