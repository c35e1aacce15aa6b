// Why a session ended early, as last_error names it.
#pragma once

#include <optional>

#include "config/account.h"
#include "pop3/mailbox_stats.h"

// Our own codes start where the network library's (tcp_get_last_error) end.
enum Pop3Failure : int {
    POP3_FAILED_GREETING = 128, // the greeting or the reply to STLS refused
    POP3_FAILED_USER = 129,
    POP3_FAILED_PASS = 130,
    POP3_FAILED_STAT = 131,
    POP3_FAILED_TABLE = 132, // the message table could not be allocated
    POP3_FAILED_LIST = 133,  // refused, or its text broke off
    POP3_FAILED_SPOOL = 134, // a spool file could not be made or kept
    POP3_FAILED_RETR = 135,  // refused, or the message text broke off
    POP3_FAILED_DELE = 136,
    POP3_FAILED_QUIT = 137,
};

// True when code is the network library's: the connection is not fit for
// another command.
inline bool is_network_failure(int code) {
    return code > 0 && code < POP3_FAILED_GREETING;
}

// How one failure is made known.  code stays empty where the failed command
// has already put its own (ours, or the network library's) in last_error.
struct FailureReport {
    FailureReport(std::optional<int> shown, std::optional<MailboxEvent> counted = std::nullopt,
                  std::optional<int> code = std::nullopt)
        : shown(shown), counted(counted), code(code) {}
    std::optional<int> shown;            // progress text for the console
    std::optional<MailboxEvent> counted; // the mailbox's counter
    std::optional<int> code;             // into last_error
};

// Every failure of the session leaves through here, so that what is shown,
// counted and remembered stays the same wherever it happens.  Always false,
// for the caller to return.
bool session_failed(const POP3_ACCOUNT& account, const FailureReport& report);
