// Each mailbox keeps its spool files in a directory of its own inside the
// work directory, so that a file left over from one mailbox's run (the host
// refused its job, the process died) is delivered by that mailbox and no
// other: the files of a distributing mailbox must never go whole to another
// mailbox's local user.
#pragma once

#include <cstddef>

#include "config/account.h"

// Characters the mailbox directory adds to the work directory: a separator,
// "M" and eight hexadecimal digits.
constexpr size_t kMailboxDirSuffixLength = 10;
static_assert(kWorkDirMax + kMailboxDirSuffixLength + 1 == sizeof(POP3_ACCOUNT::scratch_dir));

// The spool directory of the mailbox (host, port, user) into out (out_size
// bytes): the work directory and "M" followed by a hash of the three, the host
// without regard to case.  False when it does not fit.
bool mailbox_spool_dir(const char* scratch_dir, const char* host, int port, const char* user,
                       char* out, size_t out_size);
