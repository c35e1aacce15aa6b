// The library-wide calls: start and end of use, session-logging settings,
// poll-cycle brackets and the instance count.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/tcpip/library_state.h"
#include "platform/tcpip/socket_io.h"
#include "platform/tcpip/tcpip.h"
#include "platform/tcpip/tls_session.h"

using namespace qtcpip;

namespace {

constexpr std::size_t kLoggingBufferSize = 128; // fixed by the callers

} // namespace

extern "C" TCP_API int tcp_startup(int /*reserved*/, int default_timeout) {
    // 0 is the failure result here, both without TLS and after an exception, which must not cross
    // the C interface.
    if (!tls_library_ready()) {
        return 0;
    }
    try {
        return library_startup(default_timeout);
    } catch (...) {
        return 0;
    }
}

extern "C" TCP_API int tcp_is_available(void) {
    // The socket probe runs once, on the first call, and its answer is kept; TLS readiness is
    // asked again each time.
    static const bool kUsable = sockets_usable();
    return tls_library_ready() && kUsable ? 1 : 0;
}

extern "C" TCP_API void tcp_shutdown(int handle) {
    library_shutdown(handle);
}

extern "C" TCP_API int tcp_set_memory_peer(int handle, const TCP_MEMORY_PEER* peer) {
    // All four callbacks are required because in_memory() tests take alone and the others are then
    // called unchecked. A null peer is passed on.
    if (peer != nullptr && (peer->accept == nullptr || peer->take == nullptr ||
                            peer->pending == nullptr || peer->give == nullptr)) {
        return 0;
    }
    return library_set_memory_peer(handle, peer) ? 1 : 0;
}

extern "C" TCP_API void tcp_set_global_logging(int handle, const char* path, const char* tag,
                                               int mode) {
    try {
        library_set_logging(handle, path, tag, mode);
    } catch (...) {
        // Out of memory: the settings stay as they were.
    }
}

extern "C" TCP_API int tcp_get_global_logging(int handle, char* buffer) {
    std::string directory;
    int mode = 0;
    try {
        mode = library_get_logging(handle, directory);
    } catch (...) {
        // The exception may have left a partial path; mode is still 0, as its assignment was not
        // reached.
        directory.clear();
    }
    if (buffer != nullptr) {
        // A path of 200 characters is cut to 127, and the terminator takes index 127, the last of
        // the 128 bytes.
        std::size_t n = std::min(directory.size(), kLoggingBufferSize - 1);
        std::memcpy(buffer, directory.data(), n);
        buffer[n] = '\0';
    }
    return mode;
}

extern "C" TCP_API void tcp_before(void) {
    library_cycle_begin();
}

extern "C" TCP_API void tcp_after(int flag) {
    // Only the value 1 counts as true; 2 or -1 passes false.
    library_cycle_end(flag == 1);
}

extern "C" TCP_API int tcp_count_instances(void) {
    return g_instances.load();
}
