// Looks through every block that the arming thread frees through operator
// delete for given texts (passwords, keys), so a test can show that a secret
// was wiped before its memory went back to the heap.  This replaces the
// global single-object operator new and delete: include it in one source file
// of a test program only.
#pragma once

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <vector>

namespace freed_memory_watch {

constexpr int kMaxNeedles = 4;
inline thread_local bool t_armed = false;
inline const char* g_needles[kMaxNeedles] = {};
inline std::atomic<int> g_found[kMaxNeedles] = {};

inline void look_through(void* block) {
    if (block == nullptr || !t_armed)
        return;
    size_t size = malloc_usable_size(block);
    for (int k = 0; k < kMaxNeedles && g_needles[k] != nullptr; ++k) {
        if (memmem(block, size, g_needles[k], std::strlen(g_needles[k])) != nullptr)
            g_found[k]++;
    }
}

// Arms the watch on this thread for the needles (string literals: never freed).
class FreedMemoryWatch {
  public:
    explicit FreedMemoryWatch(std::vector<const char*> needles) {
        for (int k = 0; k < kMaxNeedles; ++k) {
            g_needles[k] = k < static_cast<int>(needles.size()) ? needles[k] : nullptr;
            g_found[k] = 0;
        }
        t_armed = true;
    }
    ~FreedMemoryWatch() { t_armed = false; }
    FreedMemoryWatch(const FreedMemoryWatch&) = delete;
    FreedMemoryWatch& operator=(const FreedMemoryWatch&) = delete;
    int found(int k) const { return g_found[k].load(); }
};

} // namespace freed_memory_watch

// GCC inlines these into their callers and then takes the free() below for a
// release of memory that came from operator new; here both sides are ours.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Every single-object form is replaced, so that a sanitiser sees one allocator.
// New blocks are zeroed: a block that held a secret freed elsewhere (another
// thread, before arming) shows nothing of it to the watch when it is reused.
void* operator new(std::size_t size) {
    void* p = std::calloc(1, size != 0 ? size : 1);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::calloc(1, size != 0 ? size : 1);
}

void operator delete(void* p) noexcept {
    freed_memory_watch::look_through(p);
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    freed_memory_watch::look_through(p);
    std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept {
    freed_memory_watch::look_through(p);
    std::free(p);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
