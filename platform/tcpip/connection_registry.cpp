/*
 * Keeps the live connection pointers in one mutex-guarded set; tcp_new adds each object, and close
 * and dispose free it only when its removal here succeeds.
 */
#include "platform/tcpip/connection_registry.h"

#include <mutex>
#include <unordered_set>

namespace qtcpip {

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_set<TCP_CONNECTION*> live;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

} // namespace

void registry_add(TCP_CONNECTION* conn) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.live.insert(conn);
}

bool registry_remove(TCP_CONNECTION* conn) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.live.erase(conn) == 1;
}

} // namespace qtcpip
