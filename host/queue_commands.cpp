/*
 * Runs the two administrator commands against the queue directory and turns their results into
 * printed text and an exit status. Both go through open_queue first and give 1 when it fails. The
 * listing reads held jobs from disk one by one, while the requeue hands one job to the queue and
 * reports what is left of it. Errors that end a command go to stderr, results to stdout.
 */
#include "host/queue_commands.h"

#include <cstdio>

#include "host/command_line.h"
#include "host/companion_files.h"
#include "host/held_queue.h"
#include "host/host_services.h"
#include "host/json_text.h"
#include "host/system_log.h"

namespace qhost {

namespace {

// Prints the reason itself when it returns false, so callers just return 1.
bool open_queue(const CommandLine& args, HostServices& host) {
    if (!open_host_services(host, absolute_path_of(args.base), false)) {
        std::fprintf(stderr, "quorbin-host: %s is not a usable base directory\n",
                     args.base.c_str());
        return false;
    }
    if (!host.settings.delivery_error.empty()) {
        std::fprintf(stderr, "quorbin-host: QUORBIN.INI: %s\n",
                     host.settings.delivery_error.c_str());
        return false;
    }
    return true;
}

// A permanent failure is shown as such whatever next_attempt is. For a temporary one, next_attempt
// 0 means no time is known and prints "tried again soon". The reason passes through one_log_line
// so that control characters in it cannot break up the listing.
void print_recipients(const std::vector<HeldRecipient>& recipients, int64_t next_attempt) {
    for (const auto& r : recipients)
        std::printf("    %s: %s (%s)\n", r.address.empty() ? "(no recipient)" : r.address.c_str(),
                    one_log_line(r.reason).c_str(),
                    !r.temporary   ? "permanent: --requeue sends it again"
                    : next_attempt ? ("next attempt " + iso_local_time(next_attempt)).c_str()
                                   : "tried again soon");
}

} // namespace

int run_queue_list(const CommandLine& args) {
    static HostServices host;
    if (!open_queue(args, host))
        return 1;
    std::vector<std::string> ids = list_held_jobs(host.paths.queue_held());
    std::printf("%zu held job%s in %s\n", ids.size(), ids.size() == 1 ? "" : "s",
                host.paths.queue_held().c_str());
    for (const auto& id : ids) {
        HeldJob job;
        std::string error;
        if (!read_held_job(host.paths.queue_held(), id, &job, &error)) {
            std::printf("%s  unreadable: %s\n", id.c_str(), error.c_str());
            // One unreadable job neither ends the listing nor changes the exit status.
            continue;
        }
        std::printf("%s  held %s  from <%s>  %d attempt%s\n", id.c_str(), job.time.c_str(),
                    one_log_line(job.sender).c_str(), job.attempts, job.attempts == 1 ? "" : "s");
        print_recipients(job.recipients, job.next_attempt);
    }
    host.log.close();
    return 0;
}

int run_requeue(const CommandLine& args) {
    static HostServices host;
    if (!open_queue(args, host))
        return 1;
    JobQueue::RetryResult r = host.queue->retry_held(args.requeue, true);
    // The log is closed last, after the queue has done its work and been told to refuse jobs.
    host.queue->refuse_new_jobs();
    host.log.close();
    if (!r.found) {
        std::fprintf(stderr, "quorbin-host: %s\n", r.error.c_str());
        return 1;
    }
    std::printf("%s: %d recipient%s served, %zu still held\n", args.requeue.c_str(), r.delivered,
                r.delivered == 1 ? "" : "s", r.still_held.size());
    print_recipients(r.still_held, 0);
    // Partial success counts as failure: 3 served and 1 still held gives 1.
    return r.still_held.empty() ? 0 : 1;
}

} // namespace qhost
