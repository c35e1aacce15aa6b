// What the header passes of a distributing delivery learn about one message.
#pragma once

#include <cstdio>
#include <string>

struct MESSAGE_HEADERS {
    int recipient_count = 0; // lines in "RCPTS.QDX"; -1: the default user
    std::string message_id;  // whole: ids that differ anywhere are different messages
    char sender[256] = "";
    char received_for[256] = "";
};

enum { SPECIAL_HEADER_MAX = 20, SPECIAL_HEADER_NAME_SIZE = 256 };

struct SPECIAL_HEADER_NAMES {
    int count = 0;
    char names[SPECIAL_HEADER_MAX][SPECIAL_HEADER_NAME_SIZE] = {};
};

// The names of a mailbox's special headers: the first 255 characters of text,
// split at ";", "," and blanks, at most SPECIAL_HEADER_MAX of them.
void split_special_headers(const char* text, SPECIAL_HEADER_NAMES* names);

// To, Cc, Bcc, Message-ID, From and the first Received for-clause.
void first_header_pass(FILE* spool, FILE* rcpts, MESSAGE_HEADERS* message);
// The mailbox's own recipient headers.
void special_header_pass(FILE* spool, FILE* rcpts, const SPECIAL_HEADER_NAMES& names,
                         MESSAGE_HEADERS* message);
// The address of the first for-clause in the text of a "Received:" header
// after its keyword, into out (256 bytes); empty when there is none, and when
// the address is too long for out, since a cut address is another address.
void find_received_for(const char* text, char* out);
