// The directory behind the alias "base:".  The host sets it once at start-up;
// the module's threads read it at any time afterwards.  A reader keeps the
// pointer it got, so a replaced text is never freed: every text ever set stays
// alive (reachably) until the process ends.
#include "platform/baselib/baselib.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

std::atomic<const char*> g_base{nullptr};
std::mutex g_base_lock;

// Never destroyed, so a thread that reads the base directory while the process
// exits still finds valid text.
std::vector<std::unique_ptr<char[]>>& retired_texts() {
    static auto* texts = new std::vector<std::unique_ptr<char[]>>();
    return *texts;
}

} // namespace

extern "C" QB_API void pth_set_base_directory(const char* dir) {
    if (dir == nullptr || dir[0] == '\0') {
        g_base.store(nullptr, std::memory_order_release);
        return;
    }
    size_t len = std::strlen(dir);
    std::unique_ptr<char[]> copy(new (std::nothrow) char[len + 1]);
    if (!copy) {
        return;
    }
    std::memcpy(copy.get(), dir, len + 1);
    try {
        std::lock_guard<std::mutex> hold(g_base_lock);
        retired_texts().push_back(std::move(copy));
        g_base.store(retired_texts().back().get(), std::memory_order_release);
    } catch (...) {
        // Out of memory while recording the text: the old directory stays.
    }
}

extern "C" QB_API const char* pth_get_base_directory(void) {
    return g_base.load(std::memory_order_acquire);
}
