// One command and its one-line reply.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "pop3/pop3_conversation.h"

namespace {

// The rest of a reply line longer than the read was given is consumed, so that
// it is not taken for the next reply.  False when the connection failed first.
bool consume_rest_of_line(TCP_CONNECTION* conn) {
    char rest[256];
    for (;;) {
        int n = tcp_gets(conn, rest, static_cast<int>(sizeof rest));
        if (n < 1)
            return false;
        if (line_is_complete(rest, n))
            return true;
    }
}

} // namespace

int pop3_reply(char* buffer, int size, TCP_CONNECTION* conn, Pop3Failure error_code) {
    int n = tcp_gets(conn, buffer, size);
    if (n < 1 || (!line_is_complete(buffer, n) && !consume_rest_of_line(conn))) {
        last_error = tcp_get_last_error(conn);
        return 0;
    }
    if (buffer[0] == '-') {
        last_error = error_code;
        return 0;
    }
    return 1;
}

namespace {

int send_formatted(TCP_CONNECTION* conn, char* buffer, int size, const char* format, va_list args) {
    std::vsnprintf(buffer, static_cast<size_t>(size), format, args);
    if (tcp_puts(conn, buffer) < 1) {
        last_error = tcp_get_last_error(conn);
        return 0;
    }
    return 1;
}

} // namespace

int pop3_send(TCP_CONNECTION* conn, char* buffer, int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int sent = send_formatted(conn, buffer, size, format, args);
    va_end(args);
    return sent;
}

int pop3_command(TCP_CONNECTION* conn, char* buffer, int size, Pop3Failure error_code,
                 const char* format, ...) {
    va_list args;
    va_start(args, format);
    int sent = send_formatted(conn, buffer, size, format, args);
    va_end(args);
    return sent != 0 ? pop3_reply(buffer, size, conn, error_code) : 0;
}

void* zero_alloc(size_t size) {
    return std::calloc(1, size);
}
