// One POP3 conversation with one mailbox.
#pragma once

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
struct MailboxLogin;
int pop3_session_login(POP3_ACCOUNT* account, const MailboxLogin* login);
int pop3_converse(TCP_CONNECTION* conn, POP3_ACCOUNT* account, char* buffer, int size,
                  int connection_type);
int pop3_command(TCP_CONNECTION* conn, char* buffer, int size, Pop3Failure error_code,
                 const char* format, ...);
int pop3_reply(char* buffer, int size, TCP_CONNECTION* conn, Pop3Failure error_code);
void* zero_alloc(size_t size);
