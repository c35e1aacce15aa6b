// Every spool file as one queue job for the mailbox's one local user.
#include "delivery/single_user.h"
#include "delivery/queue_job.h"
#include "delivery/run_report.h"
#include "delivery/spool_search.h"
#include "platform/baselib/file_handle.h"

namespace {

// True when the host has the whole message and the spool file may go.
bool queue_for_user(FILE* spool, const char* local_user, const char* name, bool* job_made) {
    QueueJob job("");
    *job_made = job.valid();
    if (!job.valid())
        return false;
    job.add_recipient(local_user);
    write_trace_line(job);
    long nul_bytes = copy_message(spool, job);
    bool queued = job.finish();
    if (queued)
        report_nul_bytes(name, nul_bytes);
    return queued;
}

// True when the file's message was handed to the host.
bool deliver_file(const char* dir, const char* name, const char* local_user,
                  SpoolRemover& remover) {
    char path[PTH_MAX];
    if (!scratch_path(path, dir, name))
        return false;
    // Only what the session wrote: a link or a file of another user is no mail.
    FileHandle spool(qb_fopen_owned(path, "rt"));
    if (spool == nullptr)
        return false;
    bool job_made = false;
    bool queued = queue_for_user(spool.get(), local_user, name, &job_made);
    spool.reset();
    if (!queued) {
        // No job at all: the file simply waits for the next run, as always.
        if (job_made)
            report_kept(name);
        return false;
    }
    remover.remove(dir, path, name);
    return true;
}

} // namespace

void deliver_to_local_user(const char* scratch_dir, const char* local_user, const char* older_dir) {
    int delivered = 0;
    {
        SpoolRemover remover;
        for (SpoolSearch search(scratch_dir, older_dir); search.found(); search.next()) {
            if (deliver_file(search.dir(), search.name(), local_user, remover))
                delivered++;
        }
    }
    report_local_user(delivered, local_user);
}
