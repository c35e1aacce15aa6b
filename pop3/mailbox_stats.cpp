#include "pop3/mailbox_stats.h"

#include <cstdio>

#include "module/host_ops.h"

namespace {

const char* event_name(MailboxEvent event) {
    switch (event) {
    case MAILBOX_CONNECT_ERRORS:
        return "connect errors";
    case MAILBOX_STLS_ERRORS:
        return "STLS errors";
    case MAILBOX_USERNAME_ERRORS:
        return "username errors";
    case MAILBOX_PASSWORD_ERRORS:
        return "password errors";
    case MAILBOX_TCP_READ_ERRORS:
        return "TCP read errors";
    case MAILBOX_FILE_ERRORS:
        return "file errors";
    case MAILBOX_RETRIEVALS:
        return "retrievals";
    }
    return "events";
}

} // namespace

void* mailbox_counter(const POP3_ACCOUNT& account, MailboxEvent event) {
    if (g_state.host == nullptr)
        return nullptr;
    char label[64];
    std::snprintf(label, sizeof label, "%.10s@%.15s: %s", account.username, account.host,
                  event_name(event));
    return host_stats_define(g_state.stats_group, label, 3600, 0, 4, 5);
}

void mailbox_counter_bump(void* counter) {
    if (counter != nullptr && g_state.host != nullptr)
        host_stats_bump(counter, 1);
}

void mailbox_bump(const POP3_ACCOUNT& account, MailboxEvent event) {
    mailbox_counter_bump(mailbox_counter(account, event));
}
