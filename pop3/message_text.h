// The text of one message after a positive RETR reply, stored line by line.
#pragma once

#include "platform/tcpip/tcpip.h"
#include "pop3/spool_file.h"

// Reads up to and including the line "." and writes the text into file:
// dot-unstuffed, a first line beginning "From " dropped, each line ended with
// "\n".  A line longer than one read arrives in pieces and is stored whole.
// False when a read failed before the end (time-out, close, error).  A write
// failure does not stop the reading, so the conversation stays in step; the
// file remembers it.
bool receive_message_text(TCP_CONNECTION* conn, char* buffer, int size, SpoolFile& file);
