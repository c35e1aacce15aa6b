// The console lines that end a delivery run.
#pragma once

#include "platform/baselib/baselib.h"

// String 42: the messages of a single-user run.
void report_local_user(int count, const char* local_user);
// Strings 43, 45 and 46: per recipient, duplicates (also counted in the
// host's statistics) and non-local messages of a distributing run.
void report_distribution(const LIST* tally, int duplicates, int non_local);
// A spool file that stays because the host did not take its whole message.
void report_kept(const char* spool_name);
// NUL bytes the host's text interface could not carry, left out of a
// message that was queued: on the console and in the host's log.
void report_nul_bytes(const char* spool_name, long count);
// A spool file that is done with but could not be removed.
void report_not_removed(const char* spool_name);
