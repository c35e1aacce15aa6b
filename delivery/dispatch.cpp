/*
 * Brackets one delivery of the spool files with progress states, and picks its kind by whether a
 * local user is given.
 */
#include "delivery/dispatch.h"
#include "delivery/distribute.h"
#include "delivery/single_user.h"
#include "pop3/progress.h"

void deliver_spool_files(const char* scratch_dir, const char* local_user, const char* default_user,
                         const char* special_headers, int flags) {
    status_progress(PROGRESS_DISTRIBUTING);
    // An empty but non-null name still counts as given.
    if (local_user != nullptr)
        deliver_to_local_user(scratch_dir, local_user);
    else
        distribute_spool_files(scratch_dir, default_user, special_headers, flags);
    status_progress(PROGRESS_IDLE);
}
