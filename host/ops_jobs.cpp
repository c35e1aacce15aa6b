// Queue-job operations.
#include "host/host_operations.h"
#include "host/host_services.h"

namespace qhost {

namespace {
// Each job operation reaches the queue through here, so each call also counts as host activity.
// Null when no services are set up.
JobQueue* queue() {
    HostServices* host = host_services();
    if (host == nullptr)
        return nullptr;
    host->touch();
    return host->queue.get();
}
} // namespace

void* QB_CDECL op_job_create(int, const char* sender, int, unsigned int) {
    JobQueue* q = queue();
    // Without a queue the module gets a null job here, and 0 from the operations that return int.
    return q ? q->create(sender) : nullptr;
}

int QB_CDECL op_job_add_recipient(void* job, const char* address) {
    JobQueue* q = queue();
    return q ? q->add_recipient(job, address) : 0;
}

int QB_CDECL op_job_write(void* job, const char* text) {
    JobQueue* q = queue();
    return q ? q->write(job, text) : 0;
}

int QB_CDECL op_job_close(void* job) {
    JobQueue* q = queue();
    // The result is kept across the second queue() call, which is made only for its touch.
    int result = q ? q->close(job) : 0;
    queue(); // the delivery itself is activity too: the quiet time starts after it
    return result;
}

void QB_CDECL op_job_dispose(void* job) {
    if (JobQueue* q = queue())
        q->dispose(job);
}

} // namespace qhost
