// Queue jobs closed beside the run.  The host's close returns once the job is
// stored, which can mean a wait for its disk; with a few closes under way the
// host can store them together.  What a close decides (the spool file's
// removal, the counts, the console) is done on the run's own thread, in the
// order the jobs were handed over, and only once that job's close returned.
#pragma once

#include <functional>
#include <memory>

#include "delivery/queue_job.h"
#include "platform/baselib/baselib.h"

class JobCloser {
  public:
    // Given whether the host has the whole message (QueueJob::finish).
    using Then = std::function<void(bool queued)>;

    JobCloser();
    // Same as finish().
    ~JobCloser();
    JobCloser(const JobCloser&) = delete;
    JobCloser& operator=(const JobCloser&) = delete;

    // Closes the job beside the caller and calls then with the outcome, from
    // a later call of this object.  Waits while the window of closes is full.
    void close(std::unique_ptr<QueueJob> job, Then then);
    // Waits for every close and calls each one's then.
    void finish();

  private:
    void take_oldest();

    QB_TASK_WINDOW* window_;
};
