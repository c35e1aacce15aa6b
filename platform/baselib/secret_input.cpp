// Reading a secret line from standard input, unseen at a terminal.
#include "platform/baselib/secret_input.h"

#include <cstdio>
#include <cstring>

#include "platform/baselib/terminal_echo.h"

namespace {

int read_line(char* buf, int size) {
    int n = 0;
    bool overflow = false;
    int c;
    // Reads on to the line's end even when buf is full, so the rest is not taken for the next
    // input.
    while ((c = std::getchar()) != EOF && c != '\n') {
        if (n < size - 1)
            buf[n++] = static_cast<char>(c);
        else
            overflow = true;
    }
    buf[n] = '\0';
    if (n > 0 && buf[n - 1] == '\r')
        buf[--n] = '\0';
    // An empty line returns 0; a last line without a newline still counts, and only an end of
    // input with nothing read fails.
    if (overflow || (c == EOF && n == 0)) {
        std::memset(buf, 0, static_cast<size_t>(size));
        return -1;
    }
    return n;
}

} // namespace

extern "C" int qb_read_secret(char* buf, int size) {
    if (!buf || size < 1)
        return -1;
    if (!qb_stdin_is_terminal())
        return read_line(buf, size);
    qb_baselib::EchoOff quiet;
    return read_line(buf, size);
}
