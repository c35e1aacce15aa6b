// The header pass every distributed message gets.
#pragma once

#include <cstdio>

#include "delivery/message_headers.h"

// To, Cc, Bcc, Message-ID, From and the first Received for-clause.
void first_header_pass(FILE* spool, FILE* rcpts, MESSAGE_HEADERS* message);
