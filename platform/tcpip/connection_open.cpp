// Opening connections, plain or with TLS from the start, and the STLS upgrade.
#include <string>

#include "platform/tcpip/connection.h"
#include "platform/tcpip/library_state.h"
#include "platform/tcpip/thread_error.h"
#include "platform/tcpip/tls_session.h"

using namespace qtcpip;

namespace {

// Checks and connects; 0 or an error code (already recorded on conn).
int open_plain(const char* host, int port, TCP_CONNECTION* conn) {
    if (conn->state != TCP_CONNECTION::State::Fresh || host == nullptr || *host == '\0' ||
        port < 1 || port > 65535) {
        conn->last_error = TCP_ERR_BAD_ARGUMENT;
        return TCP_ERR_BAD_ARGUMENT;
    }
    if (!library_accepts_connections() || !library_handle_live(conn->handle)) {
        conn->last_error = TCP_ERR_NOT_STARTED;
        return TCP_ERR_NOT_STARTED;
    }
    conn->host = host;
    conn->start_log(host, port);
    if (conn->in_memory()) {
        if (conn->memory.accept(conn->memory.context) != 0) {
            conn->fail_for_good(TCP_ERR_CONNECT);
            return TCP_ERR_CONNECT;
        }
        conn->state = TCP_CONNECTION::State::Open;
        conn->log_note("connected to an in-memory peer");
        return 0;
    }
    std::string peer;
    int code = connect_to(host, port, conn->step_deadline(), conn->socket, peer);
    if (code != 0) {
        conn->fail_for_good(code);
        return code;
    }
    conn->state = TCP_CONNECTION::State::Open;
    conn->log_note("connected to " + peer);
    return 0;
}

// The handshake on an open connection; 0 or an error code (recorded, and the
// connection is then unusable: the stream is in an unknown state).
int start_tls(TCP_CONNECTION* conn, const char* host) {
    if (conn->in_memory()) {
        conn->fail_for_good(TCP_ERR_TLS_HANDSHAKE);
        return TCP_ERR_TLS_HANDSHAKE;
    }
    std::string name = (host != nullptr && *host != '\0') ? host : conn->host;
    int code = tls_handshake(conn->socket.fd(), name, conn->step_deadline(), conn->tls);
    if (code != 0) {
        conn->fail_for_good(code);
        return code;
    }
    conn->tls_usable = true;
    conn->log_note("TLS started: " + tls_description(*conn->tls));
    return 0;
}

// Anything the server sent after the reply to STLS and before the handshake
// would later pass for protected data; its presence is an attack.  0, or the
// code of what was found.
int pending_input_error(TCP_CONNECTION* conn) {
    if (conn->input.buffered() > 0) {
        return TCP_ERR_STLS_INJECTION;
    }
    if (conn->in_memory()) {
        switch (conn->memory.pending(conn->memory.context)) {
        case 0:
            return 0;
        case 2:
            return TCP_ERR_CLOSED;
        default:
            return TCP_ERR_STLS_INJECTION;
        }
    }
    switch (peek_socket(conn->socket.fd())) {
    case PeekState::Nothing:
        return 0;
    case PeekState::Data:
        return TCP_ERR_STLS_INJECTION;
    case PeekState::Closed:
        return TCP_ERR_CLOSED;
    case PeekState::Error:
        break;
    }
    return TCP_ERR_IO;
}

int failed_open(int code) {
    t_last_open_error = code;
    return -1;
}

} // namespace

extern "C" TCP_API int tcp_open_connection(const char* host, int port, TCP_CONNECTION* conn) {
    t_last_open_error = 0;
    if (conn == nullptr) {
        return failed_open(TCP_ERR_BAD_ARGUMENT);
    }
    int code = open_plain(host, port, conn);
    return code == 0 ? 0 : failed_open(code);
}

extern "C" TCP_API int tcp_open_secure_connection(const char* host, int port, TCP_CONNECTION* conn,
                                                  int /*reserved*/, int /*flags*/) {
    t_last_open_error = 0;
    if (conn == nullptr) {
        return failed_open(TCP_ERR_BAD_ARGUMENT);
    }
    int code = open_plain(host, port, conn);
    if (code == 0) {
        code = start_tls(conn, host);
    }
    return code == 0 ? 0 : failed_open(code);
}

extern "C" TCP_API int tcp_starttls(TCP_CONNECTION* conn, int /*reserved*/, const char* host,
                                    int /*flags*/) {
    if (conn == nullptr) {
        return -1;
    }
    if (!conn->usable() || conn->tls) {
        return conn->refuse();
    }
    if (int code = pending_input_error(conn); code != 0) {
        return conn->fail_for_good(code);
    }
    return start_tls(conn, host) == 0 ? 1 : -1;
}
