// Handing spool files to the host's queue.
#pragma once

#include <cstdio>
#include <string>
#include <unordered_map>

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

void read_header_line(FILE* file, char* buffer, int size);
int collect_local_addresses(FILE* rcpts, const char* value);
void tally_recipient(LIST* tally, const char* recipient);
// The same with the run's index of the tally's entries (by their first 47
// characters in lower case), which it keeps up: a run naming many distinct
// recipients finds each entry at once instead of walking the list.
using TallyIndex = std::unordered_map<std::string, RECIPIENT_TALLY*>;
void tally_recipient(LIST* tally, const char* recipient, TallyIndex& index);
