// Every spool file as one queue job for the mailbox's one local user.
#include "delivery/single_user.h"

#include <memory>
#include <string>

#include "delivery/job_closer.h"
#include "delivery/queue_job.h"
#include "delivery/run_report.h"
#include "delivery/spool_search.h"
#include "platform/baselib/file_handle.h"

namespace {

struct UserRun {
    const char* local_user;
    SpoolRemover remover;
    JobCloser closer; // its closes decide about the remover's files: ended first
    int delivered = 0;
};

// The file's message as a job for the user, filled and closed beside the
// run; once the host has all of it the spool file goes.
void deliver_file(UserRun& run, const char* dir, const char* name, int64_t bytes) {
    char path[PTH_MAX];
    if (!scratch_path(path, dir, name))
        return;
    // Only what the session wrote: a link or a file of another user is no mail.
    FileHandle spool(qb_fopen_owned(path, "rt"));
    if (spool == nullptr)
        return;
    auto job = std::make_unique<QueueJob>("");
    // No job at all: the file simply waits for the next run, as always.
    if (!job->valid())
        return;
    job->add_recipient(run.local_user);
    write_trace_line(*job);
    run.closer.close(std::move(job), std::move(spool), bytes,
                     [&run, dir, file = std::string(path), spool_name = std::string(name),
                      bytes](const JobCloser::Outcome& outcome) {
                         if (!outcome.queued) {
                             report_kept(spool_name.c_str());
                             return;
                         }
                         report_nul_bytes(spool_name.c_str(), outcome.nul_bytes);
                         run.remover.remove(dir, file.c_str(), spool_name.c_str(), bytes);
                         run.delivered++;
                     });
}

} // namespace

void deliver_to_local_user(const char* scratch_dir, const char* local_user, const char* older_dir) {
    int delivered = 0;
    {
        UserRun run{local_user, SpoolRemover(scratch_dir), {}, 0};
        for (SpoolSearch search(scratch_dir, older_dir); search.found(); search.next())
            deliver_file(run, search.dir(), search.name(), search.size());
        run.closer.finish();
        delivered = run.delivered;
    }
    report_local_user(delivered, local_user);
}
