/*
 * Turns one failure report into progress text, mailbox counter and last_error, skipping whatever
 * the report leaves empty.
 */
#include "pop3/pop3_failure.h"

#include "pop3/pop3_session.h"
#include "pop3/progress.h"

bool session_failed(const POP3_ACCOUNT& account, const FailureReport& report) {
    if (report.shown)
        console_progress(*report.shown);
    if (report.counted)
        mailbox_bump(account, *report.counted);
    if (report.code)
        last_error = *report.code;
    return false;
}
