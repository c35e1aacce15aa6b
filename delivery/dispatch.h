// Handing the spool files of a mailbox to the host's queue.
#pragma once

// local_user and default_user: null when absent.
void deliver_spool_files(const char* scratch_dir, const char* local_user, const char* default_user,
                         const char* special_headers, int flags);
