// Handing spool files to the host's queue.
#pragma once

#include <cstdio>
#include <string>

#include "platform/baselib/baselib.h"

// The spool files of a mailbox's own directory, and then those that an older
// version left directly in the work directory (older_dir; null: none), which
// no mailbox can be told from.  local_user and default_user: null when absent.
// The working files of a distributing run lie in scratch_dir.
void deliver_spool_files(const char* scratch_dir, const char* local_user, const char* default_user,
                         const char* special_headers, int flags, const char* older_dir = nullptr);
void deliver_to_local_user(const char* scratch_dir, const char* local_user,
                           const char* older_dir = nullptr);
void distribute_spool_files(const char* scratch_dir, const char* default_user,
                            const char* special_headers, int flags,
                            const char* older_dir = nullptr);

struct RECIPIENT_TALLY {
    char address[48];
    int count;
};

// The next header field, unfolded, into out; empty at the end of the header
// (an empty line) or of the file.
void read_header_line(FILE* file, std::string* out);
int collect_local_addresses(FILE* rcpts, const char* value);
void tally_recipient(LIST* tally, const char* recipient);
