// One POP3 conversation with one mailbox.
#pragma once

#include <functional>

#include "config/account.h"
#include "platform/tcpip/tcpip.h"
#include "pop3/pop3_failure.h"

struct POP3_LIST_ENTRY {
    int32_t number;
    int32_t size;
};

// The code of the last failure of the session (worker thread only): a
// Pop3Failure, or the network library's own code.
extern int last_error;

// Messages downloaded (0 or more), or -1.
int pop3_session(POP3_ACCOUNT* account);
// The same with a login method other than USER and PASS (null: USER and PASS).
// while_quitting (may be null) is work that the caller does once the session's
// spool files are final whatever the session's result: it runs once QUIT is
// sent and before its reply is read, while the server deletes the messages,
// which can take long.  It does not run when no QUIT is sent.
struct MailboxLogin;
using Pop3QuitWork = std::function<void()>;
int pop3_session_login(POP3_ACCOUNT* account, const MailboxLogin* login,
                       const Pop3QuitWork* while_quitting = nullptr);
int pop3_command(TCP_CONNECTION* conn, char* buffer, int size, Pop3Failure error_code,
                 const char* format, ...);
// The sending half of pop3_command: 0 (last_error set) when it could not be sent.
int pop3_send(TCP_CONNECTION* conn, char* buffer, int size, const char* format, ...);
int pop3_reply(char* buffer, int size, TCP_CONNECTION* conn, Pop3Failure error_code);
void* zero_alloc(size_t size);
