/*
 * Gathers a message's text and passes it to the host in pieces of 64 KiB or more, only the last
 * being smaller; one refused write marks the job incomplete for good, and finish() then returns
 * false.
 */
#include "delivery/queue_job.h"

#include <cstring>

#include "module/host_ops.h"

namespace {
const unsigned int kJobFlags = 0x10000;
// Text gathered before it goes to the host.
const size_t kWritePiece = 64 * 1024;
} // namespace

QueueJob::QueueJob(const char* sender) : job_(host_job_create(0, sender, 0, kJobFlags)) {}

QueueJob::~QueueJob() {
    if (job_ != nullptr)
        finish();
}

void QueueJob::add_recipient(const char* address) {
    host_job_add_recipient(job_, address);
}

void QueueJob::write(const char* text) {
    write(text, std::strlen(text));
}

void QueueJob::write(const char* text, size_t n) {
    // Direct only while nothing is pending; otherwise this piece would overtake the text gathered
    // before it.
    if (pending_.empty() && n >= kWritePiece) {
        if (host_job_write(job_, text) == 0)
            complete_ = false;
        return;
    }
    pending_.append(text, n);
    if (pending_.size() >= kWritePiece)
        hand_over();
}

void QueueJob::hand_over() {
    if (pending_.empty())
        return;
    if (host_job_write(job_, pending_.c_str()) == 0)
        complete_ = false;
    pending_.clear();
}

bool QueueJob::finish() {
    hand_over();
    int closed = host_job_close(job_);
    host_job_dispose(job_);
    // Null keeps the destructor from closing the job again.
    job_ = nullptr;
    return closed != 0 && complete_;
}
