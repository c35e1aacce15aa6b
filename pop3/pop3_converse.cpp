// The conversation on an open connection: greeting, STLS, login, STAT, LIST.
#include <algorithm>
#include <cstring>

#include "platform/baselib/secret_wipe.h"
#include "pop3/mailbox_stats.h"
#include "pop3/message_table.h"
#include "pop3/pop3_conversation.h"
#include "pop3/pop3_failure.h"
#include "pop3/progress.h"
#include "resources/string_ids.h"

namespace {

// Reads the whole STLS reply (only its first character counts) and starts TLS.
// On failure the connection is closed and nothing more goes out on it.
bool upgrade_with_stls(Pop3Conversation& c) {
    int code = 0;
    bool refused = false;
    if (tcp_puts(c.conn, "STLS\r\n") < 1) {
        code = tcp_get_last_error(c.conn);
    } else if (!pop3_reply(c.buffer, 3, c.conn, POP3_FAILED_GREETING)) {
        refused = last_error == POP3_FAILED_GREETING;
        code = last_error;
    } else if (c.buffer[0] != '+') {
        refused = true;
        code = POP3_FAILED_GREETING;
    } else if (tcp_starttls(c.conn, 0, c.account->host, 1024) >= 1) {
        return true;
    } else {
        code = tcp_get_last_error(c.conn);
    }
    session_failed(*c.account, {std::nullopt, MAILBOX_STLS_ERRORS, code});
    if (refused)
        console_stls_refused(*c.account, c.port);
    else
        console_connect_failure(IDS_STLS_FAILED, *c.account, c.port, code);
    status_progress(PROGRESS_IDLE);
    tcp_close_connection(c.conn);
    c.connection_closed = true;
    return false;
}

// The password leaves the line buffer as soon as its command is done.
void forget_password(char* buffer, int size) {
    size_t keep = std::strlen(buffer) + 1;
    size_t wipe = std::min(static_cast<size_t>(size), sizeof(POP3_ACCOUNT::password) + 8);
    if (keep < wipe)
        wipe_secret(buffer + keep, wipe - keep);
}

bool log_in(Pop3Conversation& c) {
    if (!pop3_command(c.conn, c.buffer, c.size, POP3_FAILED_USER, "USER %s\r\n",
                      c.account->username))
        return session_failed(*c.account, {PROGRESS_INVALID_USERNAME, MAILBOX_USERNAME_ERRORS});
    int ok = pop3_command(c.conn, c.buffer, c.size, POP3_FAILED_PASS, "PASS %s\r\n",
                          c.account->password);
    forget_password(c.buffer, c.size);
    if (!ok)
        return session_failed(*c.account, {PROGRESS_INVALID_PASSWORD, MAILBOX_PASSWORD_ERRORS});
    return true;
}

// LIST and its text into the table.  Only the first piece of an over-long
// line is parsed; its other pieces are not lines of their own.
bool read_list(Pop3Conversation& c, MessageTable& table) {
    if (!pop3_command(c.conn, c.buffer, c.size, POP3_FAILED_LIST, "LIST\r\n"))
        return session_failed(*c.account, {PROGRESS_TCP_ERROR});
    c.retrievals = mailbox_counter(*c.account, MAILBOX_RETRIEVALS);
    bool line_start = true;
    for (int32_t i = 0;;) {
        int n = tcp_gets(c.conn, c.buffer, c.size);
        if (n < 1)
            return session_failed(*c.account,
                                  {PROGRESS_TCP_ERROR, MAILBOX_TCP_READ_ERRORS, POP3_FAILED_LIST});
        if (line_start && c.buffer[0] == '.')
            return true;
        if (line_start)
            table.take_list_line(i++, c.buffer);
        line_start = line_is_complete(c.buffer, n);
    }
}

} // namespace

bool pop3_user_pass(Pop3Conversation& c) {
    return log_in(c);
}

bool pop3_stat(Pop3Conversation& c, int& n) {
    if (!pop3_command(c.conn, c.buffer, c.size, POP3_FAILED_STAT, "STAT\r\n"))
        return session_failed(*c.account, {PROGRESS_TCP_ERROR});
    // The count follows the status indicator "+OK".
    size_t len = std::strlen(c.buffer);
    int32_t count = 0;
    if (!parse_decimal(c.buffer + std::min<size_t>(len, 3), count))
        return session_failed(*c.account, {PROGRESS_TCP_ERROR, std::nullopt, POP3_FAILED_STAT});
    n = count;
    return true;
}

int pop3_converse_steps(Pop3Conversation& c) {
    if (!pop3_reply(c.buffer, c.size, c.conn, POP3_FAILED_GREETING))
        return -1;
    bool capabilities = login_needs_capabilities(c.login);
    if (c.login != nullptr && c.login->method != LoginMethod::PASS)
        c.greeting = c.buffer;
    if (capabilities && !pop3_capabilities(c))
        return -1;
    // A channel secured from the start needs no upgrade; STLS inside TLS is
    // refused by servers and would only make the session fail.
    bool direct = (c.connection_type & ACCOUNT_TLS_DIRECT) != 0;
    if ((c.connection_type & ACCOUNT_TLS_STLS) && !direct) {
        if (!upgrade_with_stls(c))
            return -1;
        // What the server said before TLS may have been forged on the way.
        if (capabilities && !pop3_capabilities(c))
            return -1;
    }
    if (!pop3_log_in(c))
        return -1;
    status_progress(PROGRESS_GETTING_LIST);
    int n = 0;
    if (!pop3_stat(c, n))
        return -1;
    if (n == 0)
        return 0;
    MessageTable table;
    if (!table.allocate(n)) {
        session_failed(*c.account, {PROGRESS_NO_MEMORY, std::nullopt, POP3_FAILED_TABLE});
        return -1;
    }
    if (!read_list(c, table))
        return -1;
    status_progress(PROGRESS_GETTING_MESSAGES);
    return pop3_retrieve_all(c, table);
}

int pop3_converse(TCP_CONNECTION* conn, POP3_ACCOUNT* account, char* buffer, int size,
                  int connection_type) {
    Pop3Conversation c;
    c.conn = conn;
    c.account = account;
    c.buffer = buffer;
    c.size = size;
    c.connection_type = connection_type;
    c.port = account->port ? account->port : 110;
    int result = pop3_converse_steps(c);
    return pop3_settle_spool_files(c) ? result : -1;
}
