/*
 * Counts mailbox events in the host's statistics: the event picks a label format, user name and
 * host fill it in, and the counter defined under that label goes up by 1. Without a host the
 * counter is null and bumping it does nothing, so callers need no check.
 */
#include "pop3/mailbox_stats.h"

#include <cstdio>

#include "module/host_ops.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

// The label's format: user name and host, then the event.
int label_id(MailboxEvent event) {
    switch (event) {
    case MAILBOX_CONNECT_ERRORS:
        return IDS_STAT_CONNECT_ERRORS;
    case MAILBOX_STLS_ERRORS:
        return IDS_STAT_STLS_ERRORS;
    case MAILBOX_USERNAME_ERRORS:
        return IDS_STAT_USERNAME_ERRORS;
    case MAILBOX_PASSWORD_ERRORS:
        return IDS_STAT_PASSWORD_ERRORS;
    case MAILBOX_TCP_READ_ERRORS:
        return IDS_STAT_TCP_READ_ERRORS;
    case MAILBOX_FILE_ERRORS:
        return IDS_STAT_FILE_ERRORS;
    case MAILBOX_RETRIEVALS:
        return IDS_STAT_RETRIEVALS;
    }
    return IDS_STAT_EVENTS;
}

} // namespace

void* mailbox_counter(const POP3_ACCOUNT& account, MailboxEvent event) {
    if (g_state.host == nullptr)
        return nullptr;
    // A longer label is cut to 63 characters and the terminator.
    char label[64];
    std::snprintf(label, sizeof label, string_text(label_id(event)), account.username,
                  account.host);
    return host_stats_define(g_state.stats_group, label, 3600, 0, 4, 5);
}

void mailbox_counter_bump(void* counter) {
    // The host is checked again because a counter may be kept and bumped later, as the
    // conversation's retrievals counter is.
    if (counter != nullptr && g_state.host != nullptr)
        host_stats_bump(counter, 1);
}

void mailbox_bump(const POP3_ACCOUNT& account, MailboxEvent event) {
    mailbox_counter_bump(mailbox_counter(account, event));
}
