/*
 * Splits a mailbox's setting into a fixed table of header names, then reads a message's headers
 * from the start of the spool and hands the value of each matching one to the address collector.
 * The pass ends at the first empty field. What it finds is added to the message's recipient count.
 */
#include "delivery/recipient_headers_pass.h"

#include <cstring>
#include <string>

#include "delivery/address_collector.h"
#include "delivery/ascii_text.h"
#include "delivery/header_reader.h"
#include "delivery/message_headers.h"
#include "platform/baselib/baselib.h"

namespace {
const size_t kSpecialTextMax = 255;

bool is_separator(char c) {
    return c == ';' || c == ',' || c == ' ';
}
} // namespace

void split_special_headers(const char* text, SPECIAL_HEADER_NAMES* names) {
    names->count = 0;
    if (text == nullptr)
        return;
    // At most 255 characters are read, so even one name filling them fits its 256-byte slot with
    // the NUL.
    size_t length = strnlen(text, kSpecialTextMax);
    size_t i = 0;
    while (i < length && names->count < SPECIAL_HEADER_MAX) {
        while (i < length && is_separator(text[i]))
            i++;
        size_t start = i;
        while (i < length && !is_separator(text[i]))
            i++;
        // Trailing separators leave start at the end, which is no name: "To, Cc;" gives "To" and
        // "Cc".
        if (i > start) {
            char* name = names->names[names->count++];
            std::memcpy(name, text + start, i - start);
            name[i - start] = '\0';
        }
    }
}

void recipient_headers_pass(FILE* spool, FILE* rcpts, const SPECIAL_HEADER_NAMES& names,
                            MESSAGE_HEADERS* message) {
    std::rewind(spool);
    std::string field;
    for (;;) {
        read_header_line(spool, &field);
        if (field.empty())
            return;
        const char* line = field.c_str();
        for (int k = 0; k < names.count; k++) {
            // A name matches as a prefix, with or without its colon.
            if (!starts_with_nocase(line, names.names[k]))
                continue;
            const char* colon = std::strchr(line, ':');
            const char* value = colon ? skipws(colon + 1) : line;
            message->recipient_count += collect_local_addresses(rcpts, value);
        }
    }
}
