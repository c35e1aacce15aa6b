// Retrieval with commands sent ahead, for a server whose CAPA reply lists
// PIPELINING: up to a window of RETR commands are on their way while earlier
// texts are read, and each DELE goes out with the next commands once its
// message's spool file is complete.  Commands wait to be sent while half a
// window of sent RETRs is still unanswered: each send costs this side and the
// server a round through the network stack, and one for a batch of commands
// costs what one for a single command does.  Replies come in the order of the
// commands, so one queue says what each reply answers.  After a failure the
// replies still owed are read and dropped, so that the conversation ends as it
// does in lock-step: with QUIT (and its own reply) where the failure table says.
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "module/module_state.h"
#include "pop3/mailbox_stats.h"
#include "pop3/message_table.h"
#include "pop3/message_text.h"
#include "pop3/pop3_conversation.h"
#include "pop3/pop3_failure.h"
#include "pop3/progress.h"
#include "pop3/session_deadline.h"

namespace {

// RETR commands outstanding at most: enough to keep the server busy, few
// enough that a failure wastes little.
constexpr int kRetrWindow = 32;
constexpr int kSendBelow = kRetrWindow / 2; // sent RETRs unanswered, at most

struct OwedReply {
    bool dele;     // else RETR
    int32_t index; // into the table
};

struct Pipeline {
    Pipeline(Pop3Conversation& conversation, const MessageTable& messages)
        : c(conversation), table(messages) {}
    Pop3Conversation& c;
    const MessageTable& table;
    std::deque<OwedReply> owed; // in the order the commands were queued
    std::string unsent;         // commands queued, not yet sent
    size_t unsent_count = 0;    // the last entries of owed that are unsent
    int retr_unsent = 0;        // the RETRs among them
    int32_t next = 0;           // the next entry to ask for
    int retr_owed = 0;
};

bool wanted(const POP3_ACCOUNT& account, const POP3_LIST_ENTRY& entry) {
    if (entry.number == 0)
        return false; // LIST did not name it: nothing of it is touched
    return account.max_message_size == 0 || entry.size <= account.max_message_size;
}

void queue_command(Pipeline& p, const char* format, bool dele, int32_t index) {
    char line[32];
    std::snprintf(line, sizeof line, format, p.table.entries[index].number);
    p.unsent += line;
    p.owed.push_back({dele, index});
    p.unsent_count++;
    if (!dele)
        p.retr_unsent++;
}

void ask_ahead(Pipeline& p) {
    while (p.retr_owed < kRetrWindow && p.next < p.table.count) {
        int32_t i = p.next++;
        if (!wanted(*p.c.account, p.table.entries[i]))
            continue;
        queue_command(p, "RETR %d\r\n", false, i);
        p.retr_owed++;
    }
}

bool send_queued(Pipeline& p) {
    if (p.unsent.empty())
        return true;
    pop3_bound_step(p.c, pop3_step_seconds(p.c, static_cast<int64_t>(p.unsent.size())));
    bool ok = tcp_puts(p.c.conn, p.unsent.c_str()) >= 1;
    p.unsent.clear();
    p.unsent_count = 0;
    p.retr_unsent = 0;
    if (!ok) {
        last_error = tcp_get_last_error(p.c.conn);
        console_network_failure(p.c);
    }
    return ok;
}

// Sent when the next reply to read answers a command not yet sent, or when
// few enough sent RETRs are left to keep the server busy.
bool send_due(const Pipeline& p) {
    if (p.unsent.empty())
        return false;
    return p.owed.size() == p.unsent_count || p.retr_owed - p.retr_unsent <= kSendBelow;
}

// The time the reply to o may take: a RETR's text has its size's worth.
void bound_reply(Pipeline& p, const OwedReply& o) {
    int64_t bytes = o.dele ? 0 : p.table.entries[o.index].size;
    pop3_bound_step(p.c, pop3_step_seconds(p.c, bytes));
}

void command_text(char* out, size_t size, const Pipeline& p, const OwedReply& o) {
    std::snprintf(out, size, o.dele ? "DELE %d" : "RETR %d", p.table.entries[o.index].number);
}

// After a failure the DELEs not yet sent go out all the same: their messages'
// spool files are complete, and a message the server kept would come again.
// The RETRs not yet sent are forgotten.  A send that fails is not told: the
// failure that led here is the one to tell.
void send_unsent_deles(Pipeline& p) {
    std::string deles;
    std::vector<OwedReply> sent;
    for (size_t i = p.owed.size() - p.unsent_count; i < p.owed.size(); i++) {
        if (!p.owed[i].dele)
            continue;
        char line[32];
        command_text(line, sizeof line, p, p.owed[i]);
        deles += std::string(line) + "\r\n";
        sent.push_back(p.owed[i]);
    }
    for (size_t i = 0; i < p.unsent_count; i++)
        p.owed.pop_back();
    p.retr_owed -= p.retr_unsent;
    p.unsent.clear();
    p.unsent_count = 0;
    p.retr_unsent = 0;
    if (deles.empty())
        return;
    pop3_bound_step(p.c, pop3_step_seconds(p.c, static_cast<int64_t>(deles.size())));
    if (tcp_puts(p.c.conn, deles.c_str()) >= 1)
        p.owed.insert(p.owed.end(), sent.begin(), sent.end());
}

// Reads and drops the replies of every command sent.  last_error keeps
// naming the failure that led here.
void drop_owed_replies(Pipeline& p) {
    int failure = last_error;
    send_unsent_deles(p);
    SpoolFile sink; // never created: the text goes nowhere
    for (const OwedReply& o : p.owed) {
        bound_reply(p, o);
        if (!pop3_reply(p.c.buffer, p.c.size, p.c.conn,
                        o.dele ? POP3_FAILED_DELE : POP3_FAILED_RETR)) {
            if (is_network_failure(last_error))
                break; // the connection failed: nothing more comes
            continue;
        }
        if (!o.dele && !receive_message_text(p.c.conn, p.c.buffer, p.c.size, sink))
            break;
    }
    p.owed.clear();
    last_error = failure;
}

// The reply to one RETR and its text into a new spool file, then its DELE
// queued.  False ends the session; the reply is consumed unless the file
// could not be made, in which case it is owed still.
bool take_message(Pipeline& p, const OwedReply& o) {
    Pop3Conversation& c = p.c;
    SpoolFile& file = c.writer;
    SpoolFileTurn turn(file);
    if (!file.create(c.account->scratch_dir, c.spooled)) {
        p.owed.push_front(o);
        return pop3_spool_failed(c, file.failure());
    }
    // The whole download, not only each read, has its time.
    bound_reply(p, o);
    if (!pop3_reply(c.buffer, c.size, c.conn, POP3_FAILED_RETR)) {
        char command[32];
        command_text(command, sizeof command, p, o);
        console_command_failure(c, POP3_FAILED_RETR, command);
        return false; // the file goes with it
    }
    if (!receive_message_text(c.conn, c.buffer, c.size, file)) {
        send_unsent_deles(p);
        p.owed.clear(); // the connection broke off in the text
        console_network_failure(c);
        return session_failed(*c.account, {std::nullopt, std::nullopt, POP3_FAILED_RETR});
    }
    if (!file.finish(c.spooled))
        return pop3_spool_failed(c, file.failure());
    c.count++;
    mailbox_counter_bump(c.retrievals);
    if (c.account->delete_after_retrieval) {
        pop3_show_clearing(c);
        queue_command(p, "DELE %d\r\n", true, o.index);
    }
    return true;
}

bool capa_line_is_pipelining(const char* line) {
    static const char kWord[] = "PIPELINING";
    size_t n = sizeof kWord - 1;
    if (strncasecmp(line, kWord, n) != 0)
        return false;
    char after = line[n];
    return after == '\0' || after == '\r' || after == '\n' || after == ' ';
}

} // namespace

int pop3_server_pipelines(Pop3Conversation& c) {
    // A list the login read on this channel needs no second asking when it
    // names PIPELINING; one that does not is asked again, as a server may
    // tell more once the user is known.
    if (c.caps.known && c.caps.pipelining)
        return 1;
    int before = last_error;
    pop3_bound_step(c, pop3_step_seconds(c, 0));
    // A refusal's code is only a marker here: it never stays in last_error.
    if (!pop3_command(c.conn, c.buffer, c.size, POP3_FAILED_LIST, "CAPA\r\n")) {
        if (is_network_failure(last_error))
            return -1;
        last_error = before; // refused: a server without CAPA, no failure
        return 0;
    }
    bool listed = false;
    bool line_start = true;
    for (;;) {
        int n = tcp_gets(c.conn, c.buffer, c.size);
        if (n < 1) {
            last_error = tcp_get_last_error(c.conn);
            return -1;
        }
        if (line_start && c.buffer[0] == '.' && (c.buffer[1] == '\r' || c.buffer[1] == '\n'))
            return listed ? 1 : 0;
        if (line_start && capa_line_is_pipelining(c.buffer))
            listed = true;
        line_start = line_is_complete(c.buffer, n);
    }
}

int pop3_retrieve_pipelined(Pop3Conversation& c, const MessageTable& table) {
    Pipeline p(c, table);
    ask_ahead(p);
    while (!p.owed.empty()) {
        if (send_due(p) && !send_queued(p))
            return -1;
        OwedReply o = p.owed.front();
        p.owed.pop_front();
        if (o.dele) {
            bound_reply(p, o);
            if (!pop3_reply(c.buffer, c.size, c.conn, POP3_FAILED_DELE)) {
                char command[32];
                command_text(command, sizeof command, p, o);
                console_command_failure(c, POP3_FAILED_DELE, command);
                drop_owed_replies(p);
                return -1;
            }
            continue;
        }
        p.retr_owed--;
        if (!take_message(p, o)) {
            drop_owed_replies(p);
            return -1;
        }
        ask_ahead(p);
    }
    return c.count;
}
