// Handing spool files to the host's queue.
#pragma once

#include <cstdio>
#include <string>

#include "platform/baselib/baselib.h"

// local_user and default_user: null when absent.
void deliver_spool_files(const char* scratch_dir, const char* local_user, const char* default_user,
                         const char* special_headers, int flags);
void deliver_to_local_user(const char* scratch_dir, const char* local_user);
void distribute_spool_files(const char* scratch_dir, const char* default_user,
                            const char* special_headers, int flags);

struct RECIPIENT_TALLY {
    char address[48];
    int count;
};

// The next header field, unfolded, into out; empty at the end of the header
// (an empty line) or of the file.
void read_header_line(FILE* file, std::string* out);
int collect_local_addresses(FILE* rcpts, const char* value);
void tally_recipient(LIST* tally, const char* recipient);
