/*
 * Finds spool files in up to two directories and removes those handed to it. SpoolSearch goes
 * through the first directory and moves on to the second when that is exhausted. SpoolRemover
 * queues each removal and reports failures by ticket as they turn up; finish() waits for the rest,
 * then gives emptied files to the pool and syncs the directories.
 */
#include "delivery/spool_search.h"

#include <cstdio>
#include <cstring>

#include "delivery/run_report.h"
#include "pop3/spool_file.h"
#include "pop3/spool_pool.h"

bool scratch_path(char* out, const char* scratch_dir, const char* name) {
    return pth_make_path(out, scratch_dir, name) != 0 && out[0] != '\0';
}

SpoolSearch::SpoolSearch(const char* spool_dir, const char* older_dir)
    : dirs_{spool_dir, older_dir} {
    start_from(0);
}

SpoolSearch::~SpoolSearch() {
    end();
}

void SpoolSearch::start_from(int index) {
    for (index_ = index; index_ < 2; index_++) {
        char name[16];
        std::snprintf(name, sizeof name, "*.%s", kSpoolExtension);
        char pattern[PTH_MAX];
        if (dirs_[index_] == nullptr || !scratch_path(pattern, dirs_[index_], name))
            continue;
        started_ = true;
        found_ = ff_findfirst(pattern, &block_, 0, 0) == 0;
        if (found_)
            return;
        // The next directory's search uses the same block, so this one is ended first.
        end_current();
    }
    // The loop leaves 2 here, but dir() needs an index inside dirs_.
    index_ = 1;
}

void SpoolSearch::end_current() {
    if (started_)
        ff_endfind(&block_);
    started_ = false;
    found_ = false;
}

void SpoolSearch::next() {
    if (!found_)
        return;
    found_ = ff_findnext(&block_) == 0;
    if (!found_ && index_ == 0) {
        end_current();
        start_from(1);
    }
}

void SpoolSearch::end() {
    end_current();
    index_ = 1;
}

SpoolRemover::SpoolRemover(const char* pool_dir)
    : queue_(qb_remove_queue_open()), pool_dir_(pool_dir), pool_room_(spool_pool::room(pool_dir)) {}

SpoolRemover::~SpoolRemover() {
    finish();
}

void SpoolRemover::remove(const char* dir, const char* path, const char* name, int64_t bytes) {
    if (queue_ == nullptr)
        return;
    // Stored before queueing, so that ticket n finds its name at names_[n - 1]; a refused add
    // takes it off again to keep the numbers in step.
    names_.emplace_back(name);
    // A file is emptied only in the pool's directory and while there is room: with room for 3, a
    // fourth is removed outright.
    std::string emptied =
        pool_dir_ != nullptr && std::strcmp(dir, pool_dir_) == 0 && emptied_.size() < pool_room_
            ? emptied_spool_path(path)
            : std::string();
    bool empty = !emptied.empty();
    int ticket = empty ? qb_remove_queue_add_emptied(queue_, path, emptied.c_str(), bytes)
                       : qb_remove_queue_add(queue_, path, bytes);
    if (ticket == 0) {
        names_.pop_back();
        report_not_removed(name);
        return;
    }
    if (empty)
        emptied_.push_back(std::move(emptied));
    // Each directory is noted once, by pointer, for the sync in finish(), so its string must live
    // until then.
    for (auto& slot : dirs_) {
        if (slot == dir)
            break;
        if (slot == nullptr) {
            slot = dir;
            break;
        }
    }
    report_failures(false);
}

void SpoolRemover::report_failures(bool wait) {
    for (int ticket; (ticket = qb_remove_queue_failure(queue_, wait ? 1 : 0)) != 0;)
        if (ticket <= static_cast<int>(names_.size()))
            report_not_removed(names_[ticket - 1].c_str());
}

void SpoolRemover::finish() {
    if (queue_ == nullptr)
        return;
    // The last failures are fetched before the queue they come from is closed.
    report_failures(true);
    qb_remove_queue_close(queue_);
    queue_ = nullptr;
    // Only now may a session take them: every one is emptied.  One that stayed
    // a spool file (its ticket failed) may not be there; a session taking it
    // passes over it.
    for (const std::string& emptied : emptied_)
        spool_pool::give(pool_dir_, emptied);
    emptied_.clear();
    for (const char* dir : dirs_)
        if (dir != nullptr)
            qb_fsync_dir(dir);
}
