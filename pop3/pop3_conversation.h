// The inner steps of one POP3 conversation, shared by the files of the session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/login_method.h"
#include "pop3/capabilities.h"

#include "pop3/pop3_session.h"
#include "pop3/spool_batch.h"
#include "pop3/spool_file.h"

// The size every read and command is given; the line buffer holds one more.
constexpr int kPop3LineSize = 8191;

// Everything one conversation works on.  Lives on the worker thread's stack for
// the length of one pop3_session call.
struct Pop3Conversation {
    TCP_CONNECTION* conn = nullptr;
    POP3_ACCOUNT* account = nullptr;
    char* buffer = nullptr;
    int size = 0;
    int connection_type = 0;
    int port = 110;
    // Set when a failed STLS upgrade closed the connection itself.
    bool connection_closed = false;
    // Messages stored completely in spool files by this conversation.
    int count = 0;
    // Their files, made durable and final together before QUIT.
    SpoolBatch spooled;
    // Writes each message's file in turn (SpoolFileTurn), so that its room for
    // gathering lines is made once per conversation, not once per message.
    SpoolFile writer;
    // The host's "retrievals" counter of this mailbox, defined once LIST is accepted.
    void* retrievals = nullptr;
    // The status line says "Clearing" since the first DELE.
    bool clearing_shown = false;
    // When the current phase of the conversation must be over (seconds since 1970).
    int64_t phase_end = 0;
    // How to log in; null: USER and PASS.
    const MailboxLogin* login = nullptr;
    const Pop3QuitWork* while_quitting = nullptr; // pop3_session_login
    // The greeting (for its APOP timestamp) and CAPA, read when the login needs them.
    std::string greeting;
    Pop3Capabilities caps;
};

// CAPA into c.caps (left unknown when the server refuses it); false, with the
// console and last_error done, only when the connection failed.
bool pop3_capabilities(Pop3Conversation& c);
// The login as the mailbox's method says; false with the console, the counter
// and last_error done.  Never tries a second method after a refusal.
bool pop3_log_in(Pop3Conversation& c);
// USER and PASS.
bool pop3_user_pass(Pop3Conversation& c);
// True when the login method reads the greeting's timestamp or CAPA.
bool login_needs_capabilities(const MailboxLogin* login);

// "Clearing" on the status line before a DELE, set once per conversation: from
// the worker it waits for the UI thread, once for every message otherwise.
void pop3_show_clearing(Pop3Conversation& c);
// The conversation from the greeting to the last DELE; messages stored or -1.
int pop3_converse_steps(Pop3Conversation& c);
// A spool file could not be made or stored (why: the system's reason): the
// session fails with "File creation error." and the console says where and why.
// Always false.
bool pop3_spool_failed(const Pop3Conversation& c, const char* why);
// Makes the conversation's spool files durable and final.  False (with the
// console, the statistic and last_error done) when they could not be: the
// messages must then stay on the server.
bool pop3_settle_spool_files(Pop3Conversation& c);
// STAT: the announced count into n; false (with the console and last_error
// done) when the reply was refused, broke off or held no count.
bool pop3_stat(Pop3Conversation& c, int& n);
// Downloads the messages of a LIST already read; the count, or -1.
struct MessageTable;
int pop3_retrieve_all(Pop3Conversation& c, const MessageTable& table);
// CAPA: 1 when the reply lists PIPELINING, 0 when it does not or CAPA was
// refused, -1 when the connection failed (last_error set).  When the login's
// CAPA already listed it, 1 without a command.
int pop3_server_pipelines(Pop3Conversation& c);
// pop3_retrieve_all with commands sent ahead; same results and failures.
int pop3_retrieve_pipelined(Pop3Conversation& c, const MessageTable& table);

// True when the reply line in buffer (n characters) came whole, line end
// included.
inline bool line_is_complete(const char* buffer, int n) {
    return n > 0 && buffer[n - 1] == '\n';
}

// Console code 17 completed with what failed and why: the line is ended.
// format_id names a text taking host, port and the network library's reason.
void console_connect_failure(int format_id, const POP3_ACCOUNT& account, int port, int tcp_code);
void console_stls_refused(const POP3_ACCOUNT& account, int port);
// The cause of a failed command on the console, as an ended line: the server's
// refusal with its reply (what names the command), or the network library's
// reason.  refusal_code: the last_error that a refusal sets.
void console_command_failure(const Pop3Conversation& c, int refusal_code, const char* what);
// A download that broke off: the network library's reason.
void console_network_failure(const Pop3Conversation& c);
