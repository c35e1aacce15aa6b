// Held jobs tried again: on their schedule (temporary reasons only), or on
// the administrator's request (every recipient).  A job's recipients leave
// the envelope as they are served; the job goes when the last one is.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/held_queue.h"
#include "host/job_queue.h"
#include "host/json_text.h"
#include "host/system_log.h"

namespace qhost {

namespace {

// Another quorbin-host on the same base directory (a --requeue beside the
// service) must not try the same job at the same time: that would deliver it
// twice.  The lock is advisory and ends with the process.
class HeldQueueLock {
  public:
    explicit HeldQueueLock(const std::string& held_dir)
        : fd_(::open((held_dir + "/.retry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                     0600)) {
        if (fd_.valid())
            ::flock(fd_.get(), LOCK_EX);
    }
    ~HeldQueueLock() {
        if (fd_.valid())
            ::flock(fd_.get(), LOCK_UN);
    }

  private:
    UniqueFd fd_;
};

uint64_t file_size(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// After a failed attempt: the next one, or the end of trying.
void reschedule(HeldJob& job, std::time_t now) {
    if (job.first_held == 0)
        job.first_held = now;
    if (!job.has_temporary()) {
        job.next_attempt = 0;
        return;
    }
    if (now - job.first_held >= kHeldGiveUpSeconds) {
        for (auto& r : job.recipients)
            if (r.temporary) {
                r.temporary = false;
                r.reason = "given up after " + std::to_string(job.attempts) +
                           " attempts over five days; last: " + r.reason;
            }
        job.next_attempt = 0;
        return;
    }
    job.next_attempt = now + held_retry_delay(job.attempts);
}

} // namespace

JobQueue::RetryResult JobQueue::retry_held(const std::string& id, bool every_recipient,
                                           std::time_t now) {
    std::lock_guard<std::mutex> lock(close_mutex_);
    if (!make_directories(paths_.queue_held(), 0700)) {
        RetryResult r;
        r.error = errno_text("cannot create " + paths_.queue_held());
        return r;
    }
    HeldQueueLock other_processes(paths_.queue_held());
    return retry_locked(id, every_recipient, now);
}

JobQueue::RetryResult JobQueue::retry_locked(const std::string& id, bool every_recipient,
                                             std::time_t now) {
    RetryResult result;
    HeldJob job;
    if (!read_held_job(paths_.queue_held(), id, &job, &result.error))
        return result;
    result.found = true;
    std::vector<std::string> tried;
    std::vector<HeldRecipient> kept;
    for (const auto& r : job.recipients) {
        if (every_recipient || r.temporary)
            tried.push_back(r.address);
        else
            kept.push_back(r);
    }
    std::string data = paths_.queue_held() + "/" + id + ".eml";
    Outcome out;
    out.entry.job = id;
    out.entry.sender = job.sender;
    out.entry.recipients = tried;
    out.entry.bytes = file_size(data);
    if (!tried.empty())
        deliver_recipients(data, job.sender, tried, false, out);
    result.delivered = static_cast<int>(out.entry.delivered.size());
    kept.insert(kept.end(), out.held.begin(), out.held.end());
    job.recipients = kept;
    job.attempts++;
    reschedule(job, now);
    result.still_held = job.recipients;
    std::string error;
    bool stored = job.recipients.empty() ? remove_held_job(paths_.queue_held(), id, &error)
                                         : rewrite_held_envelope(paths_.queue_held(), job, &error);
    if (!stored)
        log_line(LOG_ERROR, "held job " + id + ": " + error);
    out.entry.held = job.recipients.empty() ? "" : paths_.queue_held() + "/" + id;
    out.entry.status = job.recipients.empty()        ? "delivered"
                       : out.entry.delivered.empty() ? "held"
                                                     : "partly held";
    if (!tried.empty() && !queue_log_.append(out.entry))
        log_line(LOG_ERROR, errno_text("cannot append to " + paths_.queue_log()));
    log_line(job.recipients.empty() ? LOG_INFO : LOG_WARNING,
             "held job " + id + " tried again: " + std::to_string(result.delivered) +
                 " recipient(s) served, " + std::to_string(job.recipients.size()) + " still held" +
                 (job.next_attempt ? ", next attempt " + iso_local_time(job.next_attempt) : ""));
    return result;
}

int JobQueue::retry_due(std::time_t now) {
    int tried = 0;
    for (const auto& id : list_held_jobs(paths_.queue_held())) {
        if (refusing_)
            break;
        HeldJob job;
        std::string error;
        if (!read_held_job(paths_.queue_held(), id, &job, &error)) {
            continue;
        }
        if (!job.has_temporary() || job.next_attempt > now)
            continue;
        std::lock_guard<std::mutex> lock(close_mutex_);
        HeldQueueLock other_processes(paths_.queue_held());
        // Read again under the lock: another process may have served it.
        if (read_held_job(paths_.queue_held(), id, &job, &error) && job.has_temporary() &&
            job.next_attempt <= now) {
            retry_locked(id, false, now);
            ++tried;
        }
    }
    return tried;
}

} // namespace qhost
