// One queue job of the host, from its creation to its hand-over.  The job
// remembers whether the host took every piece of text, so that a spool file
// is removed only when its whole message is in the host's queue.
#pragma once

#include <cstdio>
#include <string>

class QueueJob {
  public:
    // host_job_create with the fixed arguments; valid() is false when the
    // host made no job.
    explicit QueueJob(const char* sender);
    // A job still open here (an early return) is closed and released, as the
    // host expects every job it made to be.
    ~QueueJob();
    QueueJob(const QueueJob&) = delete;
    QueueJob& operator=(const QueueJob&) = delete;

    bool valid() const { return job_ != nullptr; }
    void add_recipient(const char* address);
    // Text is gathered and handed to the host in large pieces (the job's data
    // is the same; a message of many short lines costs few host calls).
    void write(const char* text);
    // The same for a piece already gathered, n bytes with a NUL after them:
    // a large one goes to the host as it stands, without another copy.
    void write(const char* text, size_t n);
    // Reads failed: the copy in the job is not the whole message.
    void mark_incomplete() { complete_ = false; }
    // host_job_close then host_job_dispose.  True when the host accepted the
    // job and every write reached it: only then may the spool file go.
    bool finish();

  private:
    void hand_over();

    void* job_ = nullptr;
    bool complete_ = true;
    std::string pending_;
};

// The module's trace header, first line of every job.
void write_trace_line(QueueJob& job);
// The message of a spool file from where the stream stands: every line ended
// by "\r\n", long lines whole, NUL bytes left out.  Returns how many NUL bytes
// were left out.
long copy_message(FILE* spool, QueueJob& job);
