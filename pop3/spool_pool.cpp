#include "pop3/spool_pool.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/baselib/baselib.h"

namespace {

struct Pool {
    std::vector<std::string> files;
};

std::mutex g_mutex;
std::map<std::string, Pool> g_pools;

// The emptied files a directory holds, found once; those past the pool's
// size are removed, not kept for ever.  One that still has text in it (a
// crash came between its rename and its cut) is emptied now: a delivered
// message does not wait in it for the next session.
Pool& pool_of(const char* dir) {
    auto [at, fresh] = g_pools.try_emplace(dir);
    if (!fresh)
        return at->second;
    char name[16];
    char pattern[PTH_MAX];
    std::snprintf(name, sizeof name, "*.%s", kEmptiedSpoolExtension);
    if (pth_make_path(pattern, dir, name) == 0)
        return at->second;
    std::vector<std::pair<std::string, bool>> found; // name, has text
    FF_BLOCK block;
    for (int rc = ff_findfirst(pattern, &block, 0, 0); rc == 0; rc = ff_findnext(&block))
        found.emplace_back(block.name, block.size != 0);
    ff_endfind(&block);
    for (const auto& [file, has_text] : found) {
        char path[PTH_MAX];
        if (pth_make_path(path, dir, file.c_str()) == 0)
            continue;
        if (at->second.files.size() >= kSpoolPoolFiles || (has_text && !qb_empty_file_at(path))) {
            std::remove(path);
            continue;
        }
        at->second.files.emplace_back(path);
    }
    return at->second;
}

} // namespace

namespace spool_pool {

bool take(const char* dir, char* path) {
    if (dir == nullptr || dir[0] == '\0')
        return false;
    std::lock_guard<std::mutex> hold(g_mutex);
    Pool& pool = pool_of(dir);
    if (pool.files.empty())
        return false;
    std::string file = std::move(pool.files.back());
    pool.files.pop_back();
    if (file.size() >= PTH_MAX)
        return false;
    std::memcpy(path, file.c_str(), file.size() + 1);
    return true;
}

size_t room(const char* dir) {
    if (dir == nullptr || dir[0] == '\0')
        return 0;
    std::lock_guard<std::mutex> hold(g_mutex);
    const Pool& pool = pool_of(dir);
    return pool.files.size() < kSpoolPoolFiles ? kSpoolPoolFiles - pool.files.size() : 0;
}

void give(const char* dir, const std::string& path) {
    if (dir == nullptr || dir[0] == '\0')
        return;
    std::lock_guard<std::mutex> hold(g_mutex);
    Pool& pool = pool_of(dir);
    if (pool.files.size() < kSpoolPoolFiles)
        pool.files.push_back(path);
}

} // namespace spool_pool
