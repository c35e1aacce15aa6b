// Per-mailbox counters in the host's statistics, labelled by user and host.
#pragma once

#include "config/account.h"

enum MailboxEvent {
    MAILBOX_CONNECT_ERRORS,
    MAILBOX_STLS_ERRORS,
    MAILBOX_USERNAME_ERRORS,
    MAILBOX_PASSWORD_ERRORS,
    MAILBOX_TCP_READ_ERRORS,
    MAILBOX_FILE_ERRORS,
    MAILBOX_RETRIEVALS,
};

// The host's counter for this mailbox and event (defined anew each time; the
// host hands back the same counter for the same label).  Null without a host.
void* mailbox_counter(const POP3_ACCOUNT& account, MailboxEvent event);
// Adds 1 to a counter from mailbox_counter.
void mailbox_counter_bump(void* counter);
// Both at once.
void mailbox_bump(const POP3_ACCOUNT& account, MailboxEvent event);
