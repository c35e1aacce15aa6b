// One whole POP3 session: connection object, open, conversation, QUIT, close.
#include "pop3/pop3_session.h"

#include <cstring>

#include "module/console.h"
#include "module/module_state.h"
#include "platform/baselib/secret_wipe.h"
#include "pop3/mailbox_stats.h"
#include "pop3/pop3_conversation.h"
#include "pop3/pop3_failure.h"
#include "pop3/progress.h"
#include "pop3/session_deadline.h"
#include "pop3/spool_file.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

int last_error = 0;

namespace {

bool holds_line_break(const char* text) {
    return std::strpbrk(text, "\r\n") != nullptr;
}

// A user name or password with a line break would smuggle a command of its own
// into the conversation: such a login is refused before anything is sent.
bool login_is_sendable(const POP3_ACCOUNT& account) {
    int why = 0;
    if (holds_line_break(account.username)) {
        session_failed(account,
                       {PROGRESS_INVALID_USERNAME, MAILBOX_USERNAME_ERRORS, POP3_FAILED_USER});
        why = IDS_USER_LINE_BREAK;
    } else if (holds_line_break(account.password)) {
        session_failed(account,
                       {PROGRESS_INVALID_PASSWORD, MAILBOX_PASSWORD_ERRORS, POP3_FAILED_PASS});
        why = IDS_PASSWORD_LINE_BREAK;
    } else {
        return true;
    }
    console_printf("%s", string_text(why));
    status_progress(PROGRESS_IDLE);
    return false;
}

bool open_connection(TCP_CONNECTION* conn, POP3_ACCOUNT& account, int port) {
    int opened = (account.connection_type & ACCOUNT_TLS_DIRECT)
                     ? tcp_open_secure_connection(account.host, port, conn, 0, 1024)
                     : tcp_open_connection(account.host, port, conn);
    if (opened != -1)
        return true;
    int code = tcp_get_last_error(nullptr);
    session_failed(account, {std::nullopt, MAILBOX_CONNECT_ERRORS, code});
    console_connect_failure(IDS_CONNECT_FAILED, account, port, code);
    status_progress(PROGRESS_IDLE);
    tcp_dispose(conn);
    return false;
}

// QUIT and its reply, with the caller's work in between: the reply comes only
// once the server has deleted the messages, and the work need not wait for it.
// The reply gets its own time after the work.
bool quit(Pop3Conversation& c) {
    if (!pop3_send(c.conn, c.buffer, c.size, "QUIT\r\n"))
        return false;
    if (c.while_quitting != nullptr && *c.while_quitting) {
        (*c.while_quitting)();
        pop3_bound_phase(c, pop3_step_seconds(c, 0));
    }
    return pop3_reply(c.buffer, c.size, c.conn, POP3_FAILED_QUIT) != 0;
}

// The server removes what DELE marked only at QUIT, so every spool file of the
// session is made durable and final first; without that, no QUIT, and the
// messages stay on the server.  Completed files are kept also when the
// connection failed: their messages are delivered and fetched again later.
int end_conversation(Pop3Conversation& c, int result) {
    bool network_failed = is_network_failure(last_error);
    if (!pop3_settle_spool_files(c)) {
        result = -1;
    } else if (!network_failed) {
        // After a failure, last_error keeps naming it, not the QUIT that
        // follows over what may be a dead connection.  QUIT gets its own
        // time even when the conversation ran out of it: the server
        // deletes what was stored only when it is accepted.
        int failure = last_error;
        pop3_bound_phase(c, pop3_step_seconds(c, 0));
        if (!quit(c)) {
            if (result < 0)
                last_error = failure;
            else
                console_command_failure(c, 137, "QUIT");
            result = -1;
        }
    }
    status_progress(PROGRESS_CLOSING);
    tcp_close_connection(c.conn);
    return result;
}

} // namespace

int pop3_session(POP3_ACCOUNT* account) {
    return pop3_session_login(account, nullptr);
}

int pop3_session_login(POP3_ACCOUNT* account, const MailboxLogin* login,
                       const Pop3QuitWork* while_quitting) {
    if (!login_is_sendable(*account))
        return -1;
    // A download cut off by a crash left its unfinished file behind; the
    // message was not deleted, so this session fetches it again.
    remove_unfinished_spool_files(account->scratch_dir);
    TCP_CONNECTION* conn = tcp_new(g_state.tcp_library, 1, 0, account->timeout);
    if (conn == nullptr)
        return -1;
    last_error = 0;
    int port = account->port ? account->port : 110;
    status_progress(PROGRESS_CONNECTING, account->host, port);
    if (!open_connection(conn, *account, port))
        return -1;
    char buffer[kPop3LineSize + 1] = "";
    Pop3Conversation c;
    c.conn = conn;
    c.account = account;
    c.buffer = buffer;
    c.size = kPop3LineSize;
    c.connection_type = account->connection_type;
    c.port = port;
    c.login = login;
    c.while_quitting = while_quitting;
    pop3_bound_phase(c, kPop3SetupSteps * pop3_step_seconds(c, 0));
    int result = pop3_converse_steps(c);
    if (!c.connection_closed)
        result = end_conversation(c, result);
    wipe_secret(buffer, sizeof buffer);
    status_progress(PROGRESS_IDLE);
    return result;
}
