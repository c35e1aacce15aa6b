// RETR of every listed message into its own spool file, each followed by DELE.
#include "module/console.h"
#include "pop3/mailbox_stats.h"
#include "pop3/message_table.h"
#include "pop3/message_text.h"
#include "pop3/pop3_conversation.h"
#include "pop3/pop3_failure.h"
#include "pop3/progress.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

// The console also says where and why, so that a full or read-only disk is
// seen for what it is.
bool file_error(const Pop3Conversation& c, const SpoolFile& file) {
    session_failed(*c.account, {PROGRESS_FILE_ERROR, MAILBOX_FILE_ERRORS, POP3_FAILED_SPOOL});
    console_printf(string_text(IDS_SPOOL_NOT_STORED), c.account->scratch_dir, file.failure());
    return false;
}

// One message: file, RETR, text, durable close, DELE.  False ends the session.
bool retrieve_one(Pop3Conversation& c, const POP3_LIST_ENTRY& entry) {
    SpoolFile file;
    if (!file.create(c.account->scratch_dir))
        return file_error(c, file);
    if (!pop3_command(c.conn, c.buffer, c.size, POP3_FAILED_RETR, "RETR %d\r\n", entry.number))
        return session_failed(*c.account, {PROGRESS_FILE_ERROR}); // the file goes with it
    if (!receive_message_text(c.conn, c.buffer, c.size, file))
        return session_failed(*c.account, {PROGRESS_TCP_ERROR, std::nullopt, POP3_FAILED_RETR});
    // A file that is not stored whole and on disk is removed, and the message
    // is not deleted on the server.
    if (!file.finish())
        return file_error(c, file);
    c.count++;
    mailbox_counter_bump(c.retrievals);
    if (c.account->delete_after_retrieval) {
        status_progress(PROGRESS_CLEARING);
        if (!pop3_command(c.conn, c.buffer, c.size, POP3_FAILED_DELE, "DELE %d\r\n", entry.number))
            return false;
    }
    return true;
}

} // namespace

int pop3_retrieve_all(Pop3Conversation& c, const MessageTable& table) {
    int32_t max_size = c.account->max_message_size;
    for (int32_t i = 0; i < table.count; i++) {
        const POP3_LIST_ENTRY& entry = table.entries[i];
        if (entry.number == 0)
            continue; // LIST did not name it: nothing of it is touched
        if (max_size != 0 && entry.size > max_size)
            continue;
        if (!retrieve_one(c, entry))
            return -1;
    }
    return c.count;
}
