// Every spool file of a mailbox to the local recipients its headers name.
#pragma once

void distribute_spool_files(const char* scratch_dir, const char* default_user,
                            const char* special_headers, int flags);
