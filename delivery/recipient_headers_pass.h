// The pass over the recipient headers a mailbox names for itself (its special headers).
#pragma once

#include <cstdio>

#include "delivery/message_headers.h"

enum { SPECIAL_HEADER_MAX = 20, SPECIAL_HEADER_NAME_SIZE = 256 };

struct SPECIAL_HEADER_NAMES {
    int count = 0;
    char names[SPECIAL_HEADER_MAX][SPECIAL_HEADER_NAME_SIZE] = {};
};

// The names of a mailbox's special headers: the first 255 characters of text,
// split at ";", "," and blanks, at most SPECIAL_HEADER_MAX of them.
void split_special_headers(const char* text, SPECIAL_HEADER_NAMES* names);
// The addresses of those headers into the recipient file.
void recipient_headers_pass(FILE* spool, FILE* rcpts, const SPECIAL_HEADER_NAMES& names,
                            MESSAGE_HEADERS* message);
