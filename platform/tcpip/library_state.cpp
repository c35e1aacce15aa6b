/*
 * Keeps one process-wide record, built on first use and guarded by one mutex, that maps integer
 * handles to their settings and tag strings to log targets. A handle reaches its log target only
 * through its current tag, so handles with equal tags share one directory and mode, and a target
 * outlives the handles that named it. Lookups hand out copies, so callers hold no reference into
 * the maps. The gate and the cycle counter are atomics outside the mutex and apply to all handles
 * together.
 */
#include "platform/tcpip/library_state.h"

#include <map>
#include <mutex>

namespace qtcpip {

std::atomic<int> g_instances{0};

namespace {

constexpr const char* kDefaultTag = "QD";

struct Library {
    std::mutex mutex;
    // Starts at 1, which leaves 0 free as the failure result of library_startup.
    int next_handle = 1;
    std::map<int, HandleInfo> handles;
    std::map<std::string, LogTarget> logging;
};

Library& library() {
    static Library instance;
    return instance;
}

std::atomic<bool> g_gate_open{true};
std::atomic<long> g_cycles{0};

} // namespace

int library_startup(int default_timeout) {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (lib.next_handle <= 0) {
        return 0; // every handle value has been used once
    }
    int handle = lib.next_handle++;
    HandleInfo info;
    info.tag = kDefaultTag;
    // Zero and negative values fall back to 30: a request of -5 stores 30, a request of 5 stores
    // 5.
    info.default_timeout = default_timeout > 0 ? default_timeout : 30;
    lib.handles[handle] = info;
    g_gate_open = true;
    return handle;
}

void library_shutdown(int handle) {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    // Erasing an unknown or already removed handle does nothing, so a repeated shutdown is
    // harmless.
    lib.handles.erase(handle);
}

bool library_handle_info(int handle, HandleInfo& info) {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    auto it = lib.handles.find(handle);
    if (it == lib.handles.end()) {
        return false;
    }
    info = it->second;
    return true;
}

bool library_handle_live(int handle) {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    return lib.handles.count(handle) != 0;
}

bool library_set_memory_peer(int handle, const TCP_MEMORY_PEER* peer) {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    auto it = lib.handles.find(handle);
    if (it == lib.handles.end()) {
        return false;
    }
    // Copies the record but not what its context points to, which must stay valid while
    // connections use the peer.
    it->second.memory_peer = peer != nullptr ? *peer : TCP_MEMORY_PEER{};
    return true;
}

void library_set_logging(int handle, const char* path, const char* tag, int mode) {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    auto it = lib.handles.find(handle);
    if (it == lib.handles.end()) {
        return;
    }
    if (tag != nullptr && *tag != '\0') {
        it->second.tag = tag;
    }
    // Looked up after the tag change, so path and mode go to the new tag. A first use creates the
    // entry with mode 0: a new tag with a path and mode -1 gets its directory but stays disabled.
    LogTarget& target = lib.logging[it->second.tag];
    if (path != nullptr) {
        target.directory = path;
    }
    // Only -1 is documented as "keep"; any other negative number is treated
    // the same way so that a garbled setting never switches logging on.
    if (mode >= 0) {
        target.mode = mode;
    }
}

int library_get_logging(int handle, std::string& directory) {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    directory.clear();
    auto it = lib.handles.find(handle);
    if (it == lib.handles.end()) {
        return 0;
    }
    // Uses find rather than operator[], so asking about a tag without settings does not create an
    // entry.
    auto target = lib.logging.find(it->second.tag);
    if (target == lib.logging.end()) {
        return 0;
    }
    directory = target->second.directory;
    return target->second.mode;
}

LogTarget library_log_target(const std::string& tag) {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    auto it = lib.logging.find(tag);
    return it == lib.logging.end() ? LogTarget{} : it->second;
}

void library_cycle_begin() {
    ++g_cycles;
}

void library_cycle_end(bool final_call) {
    if (final_call) {
        // The next library_cycle_begin does not reopen the gate; only library_startup does.
        g_gate_open = false;
    }
}

bool library_accepts_connections() {
    return g_gate_open;
}

long library_cycle_number() {
    return g_cycles;
}

} // namespace qtcpip
