// Handing the spool files of a mailbox to the host's queue.
#pragma once

// The spool files of a mailbox's own directory, and then those that an older
// version left directly in the work directory (older_dir; null: none), which
// no mailbox can be told from.  local_user and default_user: null when absent.
// The working files of a distributing run lie in scratch_dir.
void deliver_spool_files(const char* scratch_dir, const char* local_user, const char* default_user,
                         const char* special_headers, int flags, const char* older_dir = nullptr);
