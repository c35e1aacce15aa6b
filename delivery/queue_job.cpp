#include "delivery/queue_job.h"

#include "module/host_ops.h"

namespace {
const unsigned int kJobFlags = 0x10000;
}

QueueJob::QueueJob(const char* sender) : job_(host_job_create(0, sender, 0, kJobFlags)) {}

QueueJob::~QueueJob() {
    if (job_ != nullptr)
        finish();
}

void QueueJob::add_recipient(const char* address) {
    host_job_add_recipient(job_, address);
}

void QueueJob::write(const char* text) {
    if (host_job_write(job_, text) == 0)
        complete_ = false;
}

bool QueueJob::finish() {
    int closed = host_job_close(job_);
    host_job_dispose(job_);
    job_ = nullptr;
    return closed != 0 && complete_;
}
