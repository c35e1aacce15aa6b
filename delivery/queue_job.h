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
// Single-user copy: each line as an fgets of 8192 bytes would give it, its
// line end replaced by "\r\n".
void copy_lines_crlf(FILE* spool, QueueJob& job);
// Distributing copy: the bytes as read, line ends as the text stream gives them.
void copy_bytes(FILE* spool, QueueJob& job);
