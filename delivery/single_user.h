// Every spool file of a mailbox to its one local user.
#pragma once

void deliver_to_local_user(const char* scratch_dir, const char* local_user);
