#include "pop3/message_text.h"

#include <algorithm>
#include <cstring>

#include "pop3/pop3_conversation.h"

namespace {

// Where the reader stands in the text.
struct TextState {
    bool first_line = true;
    bool in_long_line = false; // the last piece did not end its line
    bool dropping = false;     // the current line is the dropped "From " line
    bool held_cr = false;      // a piece ended in CR that may belong to CR LF
};

bool is_from_line(const char* p, size_t len) {
    return len >= 5 && (p[0] == 'F' || p[0] == 'f') && (p[1] == 'R' || p[1] == 'r') &&
           (p[2] == 'O' || p[2] == 'o') && (p[3] == 'M' || p[3] == 'm') && p[4] == ' ';
}

// Length without the line end ("\n" or "\r\n"); complete tells whether there was one.
size_t content_length(const char* p, size_t n, bool complete) {
    if (!complete)
        return n;
    n--;
    if (n > 0 && p[n - 1] == '\r')
        n--;
    return n;
}

// One piece of a line that started in an earlier read.
void continue_line(TextState& s, char* p, size_t n, bool complete, SpoolFile& file) {
    size_t len = content_length(p, n, complete);
    if (s.held_cr && !(complete && len == 0) && !s.dropping)
        file.write("\r", 1);
    s.held_cr = false;
    if (!complete && len > 0 && p[len - 1] == '\r') {
        s.held_cr = true;
        len--;
    }
    if (!s.dropping) {
        if (complete)
            p[len++] = '\n'; // the stripped line end left room for it
        file.write(p, len);
    }
    s.in_long_line = !complete;
    if (complete)
        s.dropping = false;
}

// The start of a line; false when it is the terminating ".".
bool start_line(TextState& s, char* p, size_t n, bool complete, SpoolFile& file) {
    if (p[0] == '.') {
        p++;
        n--;
        if (complete && content_length(p, n, true) == 0)
            return false;
    }
    s.dropping = s.first_line && is_from_line(p, content_length(p, n, complete));
    s.first_line = false;
    continue_line(s, p, n, complete, file);
    return true;
}

} // namespace

namespace {

bool receive_lines(TCP_CONNECTION* conn, char* buffer, int size, SpoolFile& file) {
    TextState state;
    for (;;) {
        int got = tcp_gets(conn, buffer, size);
        if (got < 1)
            return false;
        size_t n = std::min(static_cast<size_t>(got), static_cast<size_t>(size - 1));
        bool complete = line_is_complete(buffer, static_cast<int>(n));
        if (state.in_long_line)
            continue_line(state, buffer, n, complete, file);
        else if (!start_line(state, buffer, n, complete, file))
            return true;
    }
}

} // namespace

bool receive_message_text(TCP_CONNECTION* conn, char* buffer, int size, SpoolFile& file) {
    tcp_log_message_text(conn, 1);
    bool whole = receive_lines(conn, buffer, size, file);
    tcp_log_message_text(conn, 0);
    return whole;
}
