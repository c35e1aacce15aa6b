/*
 * Reads a message's header from the top of the spool file and matches each field against fixed
 * keywords. Local addresses from the recipient fields go to rcpts and add to recipient_count. The
 * message id, sender and received_for stay in message, where the caller uses them for the
 * duplicate test, the job and a fallback recipient.
 */
#include "delivery/first_header_pass.h"

#include <cstdio>
#include <cstring>

#include "delivery/address_collector.h"
#include "delivery/ascii_text.h"
#include "delivery/header_reader.h"
#include "delivery/message_headers.h"
#include "delivery/received_for.h"
#include "module/host_ops.h"
#include "platform/baselib/baselib.h"

namespace {

const int kHeaderBuffer = 8192;

void take_message_id(const char* value, MESSAGE_HEADERS* message) {
    std::snprintf(message->message_id, sizeof message->message_id, "%.256s", skipws(value));
}

void take_sender(const char* value, MESSAGE_HEADERS* message) {
    // Cleared first, so a From without an address leaves no earlier sender; queue_message turns an
    // empty one into "<>".
    message->sender[0] = '\0';
    host_extract_address(message->sender, skipws(value), 255);
    message->sender[sizeof message->sender - 1] = '\0';
}

// Each keyword is tested on its own: a line is matched against all of them.
void examine_line(const char* line, FILE* rcpts, MESSAGE_HEADERS* message) {
    // Matched from the line's start, so "Reply-To:" does not count; repeated fields add up.
    if (equal_nocase_n(line, "TO:", 3))
        message->recipient_count += collect_local_addresses(rcpts, line + 3);
    if (equal_nocase_n(line, "CC:", 3))
        message->recipient_count += collect_local_addresses(rcpts, line + 3);
    if (equal_nocase_n(line, "BCC:", 4))
        message->recipient_count += collect_local_addresses(rcpts, line + 4);
    if (equal_nocase_n(line, "MESSAGE-ID:", 11))
        take_message_id(line + 11, message);
    if (equal_nocase_n(line, "FROM:", 5))
        take_sender(line + 5, message);
    // The first Received field that yields an address wins; later ones are then skipped.
    if (equal_nocase_n(line, "Received:", 9) && message->received_for[0] == '\0')
        find_received_for(line + 9, message->received_for);
}

} // namespace

void first_header_pass(FILE* spool, FILE* rcpts, MESSAGE_HEADERS* message) {
    std::rewind(spool);
    char line[kHeaderBuffer];
    for (;;) {
        read_header_line(spool, line, kHeaderBuffer);
        if (line[0] == '\0')
            return;
        examine_line(line, rcpts, message);
    }
}
