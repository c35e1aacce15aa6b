// Every spool file of a mailbox to its one local user.
#pragma once

// older_dir: as deliver_spool_files takes it.
void deliver_to_local_user(const char* scratch_dir, const char* local_user,
                           const char* older_dir = nullptr);
