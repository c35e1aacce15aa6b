// RETR of every listed message into its own spool file, each followed by DELE.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "module/console.h"
#include "module/module_state.h"
#include "platform/baselib/baselib.h"
#include "pop3/mailbox_stats.h"
#include "pop3/message_table.h"
#include "pop3/message_text.h"
#include "pop3/pop3_conversation.h"
#include "pop3/pop3_failure.h"
#include "pop3/progress.h"
#include "pop3/session_deadline.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

bool file_error(const Pop3Conversation& c, const SpoolFile& file) {
    return pop3_spool_failed(c, file.failure());
}

// One message: file, RETR, text, close, DELE.  False ends the session.
bool retrieve_one(Pop3Conversation& c, const POP3_LIST_ENTRY& entry) {
    SpoolFile& file = c.writer;
    SpoolFileTurn turn(file);
    if (!file.create(c.account->scratch_dir, c.spooled))
        return file_error(c, file);
    char command[32];
    std::snprintf(command, sizeof command, "RETR %d", entry.number);
    // The whole download, not only each read, has its time.
    pop3_bound_step(c, pop3_step_seconds(c, entry.size));
    if (!pop3_command(c.conn, c.buffer, c.size, POP3_FAILED_RETR, "%s\r\n", command)) {
        console_command_failure(c, POP3_FAILED_RETR, command);
        return false; // the file goes with it
    }
    if (!receive_message_text(c.conn, c.buffer, c.size, file)) {
        console_network_failure(c);
        return session_failed(*c.account, {std::nullopt, std::nullopt, POP3_FAILED_RETR});
    }
    // A file that is not stored whole is removed, and the message
    // is not deleted on the server.
    if (!file.finish(c.spooled))
        return file_error(c, file);
    c.count++;
    mailbox_counter_bump(c.retrievals);
    if (c.account->delete_after_retrieval) {
        pop3_show_clearing(c);
        std::snprintf(command, sizeof command, "DELE %d", entry.number);
        pop3_bound_step(c, pop3_step_seconds(c, 0));
        if (!pop3_command(c.conn, c.buffer, c.size, POP3_FAILED_DELE, "%s\r\n", command)) {
            console_command_failure(c, POP3_FAILED_DELE, command);
            return false;
        }
    }
    return true;
}

} // namespace

// The console also says where and why, so that a full or read-only disk is
// seen for what it is.
bool pop3_spool_failed(const Pop3Conversation& c, const char* why) {
    session_failed(*c.account, {PROGRESS_FILE_ERROR, MAILBOX_FILE_ERRORS, POP3_FAILED_SPOOL});
    console_printf(string_text(IDS_SPOOL_NOT_STORED), c.account->scratch_dir, why);
    return false;
}

// The mailbox's spool directory is itself an entry of the work directory,
// forced there when it was made (qb_create_private_dir), so the files made
// durable here are found after a crash.
bool pop3_settle_spool_files(Pop3Conversation& c) {
    if (c.spooled.settle())
        return true;
    std::string why = c.spooled.failure();
    session_failed(*c.account, {PROGRESS_FILE_ERROR, MAILBOX_FILE_ERRORS, POP3_FAILED_SPOOL});
    console_printf(string_text(IDS_SCRATCH_NOT_SYNCED), c.account->scratch_dir, why.c_str());
    return false;
}

int pop3_retrieve_all(Pop3Conversation& c, const MessageTable& table) {
    int32_t max_size = c.account->max_message_size;
    // Sending ahead pays from the second message on.
    if (g_state.pipelining && table.count >= 2) {
        int pipelines = pop3_server_pipelines(c);
        if (pipelines < 0) {
            session_failed(*c.account, {PROGRESS_TCP_ERROR});
            return -1;
        }
        if (pipelines > 0)
            return pop3_retrieve_pipelined(c, table);
    }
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
