// CAPA and its text.
#include "pop3/pop3_conversation.h"
#include "pop3/pop3_failure.h"
#include "pop3/progress.h"

namespace {

// A server that never ends its capability list is not waited on forever.
constexpr int kMaxCapaLines = 1000;

std::string without_line_end(const char* line) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace

// A null login means USER and PASS, which need no CAPA; APOP works from the greeting.
bool login_needs_capabilities(const MailboxLogin* login) {
    return login != nullptr && login->method != LoginMethod::PASS &&
           login->method != LoginMethod::APOP;
}

bool pop3_capabilities(Pop3Conversation& c) {
    // Emptied on each call, so the second CAPA after STLS keeps nothing learned before TLS.
    c.caps = Pop3Capabilities{};
    int before = last_error;
    if (!pop3_command(c.conn, c.buffer, c.size, POP3_FAILED_GREETING, "CAPA\r\n")) {
        // pop3_reply sets this code only for a reply starting with "-", which tells a refusal from
        // a lost connection. The earlier last_error is then restored, as a refusal is no failure
        // here.
        if (last_error == POP3_FAILED_GREETING) { // refused: an old server; nothing is known
            last_error = before;
            return true;
        }
        return session_failed(*c.account, {PROGRESS_TCP_ERROR});
    }
    bool line_start = true;
    for (int lines = 0; lines < kMaxCapaLines; ++lines) {
        int n = tcp_gets(c.conn, c.buffer, c.size);
        if (n < 1)
            return session_failed(*c.account,
                                  {PROGRESS_TCP_ERROR, std::nullopt, tcp_get_last_error(c.conn)});
        // Only a line's first piece can end the list or be parsed; a later piece of an over-long
        // line may begin with "." by chance.
        if (line_start && c.buffer[0] == '.' && without_line_end(c.buffer) == ".") {
            c.caps.known = true;
            return true;
        }
        if (line_start)
            c.caps.take_line(without_line_end(c.buffer));
        line_start = line_is_complete(c.buffer, n);
    }
    // Reached after 1000 reads without the closing "."; known is still false then.
    return session_failed(*c.account, {PROGRESS_TCP_ERROR, std::nullopt, POP3_FAILED_GREETING});
}
