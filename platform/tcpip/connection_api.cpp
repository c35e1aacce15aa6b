// Making, releasing and asking connection objects.
#include <new>

#include "platform/tcpip/connection.h"
#include "platform/tcpip/connection_registry.h"
#include "platform/tcpip/library_state.h"
#include "platform/tcpip/thread_error.h"
#include "platform/tcpip/tls_session.h"

namespace qtcpip {
// Holds the error when there is no connection object to ask; per thread, so parallel opens do not
// overwrite each other's code.
thread_local int t_last_open_error = 0;
}

using namespace qtcpip;

namespace {

constexpr int kKindStream = 1;

TCP_CONNECTION* refuse_new(int code) {
    t_last_open_error = code;
    return nullptr;
}

} // namespace

extern "C" TCP_API TCP_CONNECTION* tcp_new(int handle, int kind, int /*reserved*/, int timeout) {
    HandleInfo info;
    if (!library_accepts_connections() || !library_handle_info(handle, info)) {
        return refuse_new(TCP_ERR_NOT_STARTED);
    }
    if (kind != kKindStream) {
        return refuse_new(TCP_ERR_BAD_ARGUMENT);
    }
    try {
        auto* conn = new TCP_CONNECTION(
            handle, info.tag, timeout > 0 ? timeout : info.default_timeout, info.memory_peer);
        // registry_add can throw while its set grows. The caller has no pointer yet, so the object
        // is deleted here; the outer catch then turns the exception into a null result, keeping it
        // inside the C interface.
        try {
            registry_add(conn);
        } catch (...) {
            delete conn;
            throw;
        }
        return conn;
    } catch (...) {
        return refuse_new(TCP_ERR_NO_MEMORY);
    }
}

extern "C" TCP_API void tcp_close_connection(TCP_CONNECTION* conn) {
    // Removal comes before conn is dereferenced: a pointer already released is only looked up as a
    // key, and of two competing calls just one goes on to delete.
    if (conn == nullptr || !registry_remove(conn)) {
        return;
    }
    if (conn->tls && conn->tls_usable && conn->state == TCP_CONNECTION::State::Open) {
        tls_close_notify(*conn->tls, conn->socket.fd());
    }
    conn->log_note("connection closed");
    delete conn;
}

// Releases without close_notify or a closing log note.
extern "C" TCP_API void tcp_dispose(TCP_CONNECTION* conn) {
    if (conn == nullptr || !registry_remove(conn)) {
        return;
    }
    delete conn;
}

extern "C" TCP_API int tcp_get_last_error(TCP_CONNECTION* conn) {
    return conn != nullptr ? conn->last_error : t_last_open_error;
}
