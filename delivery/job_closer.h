// Queue jobs filled and closed beside the run.  Copying a large message into
// its job is most of a delivery's work, and the host's close returns once the
// job is stored, which can mean a wait for its disk: with a few messages under
// way at once the copies share the processors and the host can store the jobs
// together.  What a close decides (the spool file's removal, the counts, the
// console) is done on the run's own thread, in the order the jobs were handed
// over, and only once that job's close returned.
#pragma once

#include <functional>
#include <memory>

#include "delivery/queue_job.h"
#include "platform/baselib/baselib.h"
#include "platform/baselib/file_handle.h"

class JobCloser {
  public:
    struct Outcome {
        bool queued = false; // the host has the whole message (QueueJob::finish)
        long nul_bytes = 0;  // left out of the copy (copy_message)
    };
    using Then = std::function<void(const Outcome&)>;

    JobCloser();
    // Same as finish().
    ~JobCloser();
    JobCloser(const JobCloser&) = delete;
    JobCloser& operator=(const JobCloser&) = delete;

    // Copies the message of spool, from where the stream stands, into the job
    // (nothing when spool is null), closes the spool file and then the job
    // beside the caller, and calls then with the outcome from a later call of
    // this object.  Waits while the window is full for a message of
    // spool_bytes (the spool file's size).
    void close(std::unique_ptr<QueueJob> job, FileHandle spool, int64_t spool_bytes, Then then);
    // Waits for every close and calls each one's then.
    void finish();

  private:
    void take_oldest();

    QB_TASK_WINDOW* window_;
};
