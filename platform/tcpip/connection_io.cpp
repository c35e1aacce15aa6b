// Line output and line input on an open connection.
#include <climits>
#include <cstring>

#include "platform/tcpip/connection.h"

using namespace qtcpip;

namespace {

// After a fatal TLS error the session may not be touched again.
void note_tls_loss(TCP_CONNECTION* conn) {
    if (conn->tls && !conn->tls_usable) {
        conn->state = TCP_CONNECTION::State::Broken;
    }
}

} // namespace

extern "C" TCP_API int tcp_puts(TCP_CONNECTION* conn, const char* text) {
    if (conn == nullptr) {
        return -1;
    }
    if (!conn->usable()) {
        return conn->refuse();
    }
    std::size_t length = text != nullptr ? std::strlen(text) : 0;
    if (length == 0 || length > static_cast<std::size_t>(INT_MAX)) {
        return conn->fail(TCP_ERR_BAD_ARGUMENT);
    }
    if (conn->log) {
        conn->log->sent(text, length);
    }
    int code = conn->write_all(text, length, deadline_after(conn->timeout));
    if (code != 0) {
        conn->fail(code);
        note_tls_loss(conn);
        return -1;
    }
    return static_cast<int>(length);
}

extern "C" TCP_API int tcp_gets(TCP_CONNECTION* conn, char* buffer, int size) {
    if (conn == nullptr) {
        return -1;
    }
    if (!conn->usable()) {
        return conn->refuse();
    }
    // The clock is read only when the buffer runs dry: most lines are served
    // from bytes already received.
    Deadline d{};
    bool have_deadline = false;
    auto fill = [conn, &d, &have_deadline](char* dst, std::size_t room) {
        if (!have_deadline) {
            d = deadline_after(conn->timeout);
            have_deadline = true;
        }
        return conn->read_some(dst, room, d);
    };
    int error = 0;
    int n = conn->input.get_line(buffer, size, fill, error);
    if (n < 0) {
        conn->fail(error);
        note_tls_loss(conn);
        return -1;
    }
    if (conn->log) {
        conn->log->received(buffer, static_cast<std::size_t>(n));
    }
    return n;
}
