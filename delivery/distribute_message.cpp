// One spool file of a distributing run: its recipients, the duplicate test,
// its queue job, and what becomes of the file.
#include <memory>
#include <string>
#include <vector>

#include "config/account.h"
#include "delivery/address_collector.h"
#include "delivery/distribution_run.h"
#include "delivery/first_header_pass.h"
#include "delivery/queue_job.h"
#include "delivery/recipient_file.h"
#include "delivery/recipient_headers_pass.h"
#include "delivery/recipient_tally.h"
#include "delivery/run_report.h"
#include "module/console.h"
#include "platform/baselib/file_handle.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

// Header sources in their fixed order, each only while nothing local was found.
void find_recipients(DISTRIBUTION_RUN& run, FILE* spool, FILE* rcpts, MESSAGE_HEADERS* message) {
    if ((run.flags & ACCOUNT_HEADERS_ONLY) == 0)
        first_header_pass(spool, rcpts, message);
    if (message->recipient_count == 0 && run.special.count > 0)
        recipient_headers_pass(spool, rcpts, run.special, message);
    if (message->recipient_count == 0 && message->received_for[0] != '\0')
        message->recipient_count += collect_local_addresses(rcpts, message->received_for);
    if (message->recipient_count == 0 && run.default_user != nullptr)
        message->recipient_count = -1;
}

// The recipients as the header passes found them.  False when the recipient
// file lost some of them: a job for the rest would let the spool file go.
bool read_recipients(DISTRIBUTION_RUN& run, RecipientFile& rcpts, const MESSAGE_HEADERS& message,
                     const char* name, std::vector<std::string>* recipients) {
    if (message.recipient_count < 0) {
        recipients->emplace_back(run.default_user);
        return true;
    }
    std::string why;
    if (rcpts.read_all(recipients, &why) &&
        recipients->size() == static_cast<size_t>(message.recipient_count))
        return true;
    console_printf(string_text(IDS_RCPTS_NOT_STORED), name, run.scratch_dir,
                   why.empty() ? "lines are missing" : why.c_str());
    return false;
}

// The message is copied into its job beside the run, which takes the spool
// file (path: name in dir) along; the outcome is taken with a later file's or
// at the run's end.
SPOOL_OUTCOME queue_message(DISTRIBUTION_RUN& run, FileHandle& spool, RecipientFile& rcpts,
                            const MESSAGE_HEADERS& message, const char* dir, const char* path,
                            const char* name, int64_t bytes) {
    std::vector<std::string> recipients;
    if (!read_recipients(run, rcpts, message, name, &recipients))
        return SPOOL_LEFT;
    run.ids.record(message.message_id.c_str());
    auto job = std::make_unique<QueueJob>(message.sender[0] != '\0' ? message.sender : "<>");
    if (!job->valid()) {
        log_printf(9100, 15, "%s", string_text(IDS_JOB_FAILED));
        return SPOOL_ABORT_RUN;
    }
    for (const auto& recipient : recipients)
        job->add_recipient(recipient.c_str());
    std::rewind(spool.get());
    write_trace_line(*job);
    run.closer.close(std::move(job), std::move(spool), bytes,
                     [&run, dir, file = std::string(path), spool_name = std::string(name), bytes,
                      recipients = std::move(recipients)](const JobCloser::Outcome& outcome) {
                         if (!outcome.queued) {
                             report_kept(spool_name.c_str());
                             return;
                         }
                         report_nul_bytes(spool_name.c_str(), outcome.nul_bytes);
                         // Tallied once the host has the job, so the report counts only queued
                         // mail.
                         for (const auto& recipient : recipients)
                             tally_recipient(&run.tally, recipient.c_str(), run.tally_index);
                         run.remover.remove(dir, file.c_str(), spool_name.c_str(), bytes);
                     });
    return SPOOL_HANDED_OVER;
}

SPOOL_OUTCOME decide(DISTRIBUTION_RUN& run, FileHandle& spool, RecipientFile& rcpts,
                     const MESSAGE_HEADERS& message, const char* dir, const char* path,
                     const char* name, int64_t bytes) {
    if (message.recipient_count == 0) {
        run.non_local++;
        return SPOOL_IGNORED;
    }
    if (run.ids.contains(message.message_id.c_str())) {
        run.duplicates++;
        return SPOOL_SUPPRESSED;
    }
    return queue_message(run, spool, rcpts, message, dir, path, name, bytes);
}

} // namespace

SPOOL_OUTCOME distribute_spool_file(DISTRIBUTION_RUN& run, const char* dir, const char* name,
                                    int64_t bytes) {
    char path[PTH_MAX];
    if (!scratch_path(path, dir, name))
        return SPOOL_LEFT;
    // Only what the session wrote: a link or a file of another user is no mail.
    FileHandle spool(qb_fopen_owned(path, "rt"));
    if (spool == nullptr)
        return SPOOL_LEFT;
    if (!run.rcpts.begin_message())
        return SPOOL_END_SILENTLY;
    MESSAGE_HEADERS message;
    find_recipients(run, spool.get(), run.rcpts.file(), &message);
    SPOOL_OUTCOME outcome = decide(run, spool, run.rcpts, message, dir, path, name, bytes);
    spool.reset();
    if (outcome == SPOOL_SUPPRESSED || outcome == SPOOL_IGNORED) {
        run.remover.remove(dir, path, name, bytes);
    }
    return outcome;
}
