#include "host/job_queue.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "host/file_creation.h"
#include "host/held_queue.h"
#include "host/ini_text.h"
#include "host/maildir.h"
#include "host/process_id.h"
#include "host/system_log.h"

namespace qhost {

namespace {

// Past this much data a job's buffer goes to its file, and the job is then
// stored on its own, not through the journal: a large message is written once
// (and linked into the Maildir), not twice.
constexpr size_t kBufferLimit = 256 * 1024;
// Once a job has its file, what is written goes on in pieces of about this
// size: many large jobs can be written at once, each holding only a piece.
constexpr size_t kSpilledPiece = 64 * 1024;
#if defined(__linux__)
// A spilled job's writeback is started once this much more was written.
constexpr size_t kWritebackStep = 1024 * 1024;
#endif

std::string new_job_id() {
    static std::atomic<unsigned> sequence{0};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%lld-%d-%u", static_cast<long long>(std::time(nullptr)),
                  static_cast<int>(process_id()), ++sequence);
    return buffer;
}

} // namespace

JobQueue::JobQueue(HostPaths paths, LocalAddresses locals, std::string host_name, SystemLog* log,
                   DeliveryTarget target, int server_timeout_ms)
    : paths_(std::move(paths)), locals_(std::move(locals)), host_name_(std::move(host_name)),
      log_(log), queue_log_(paths_.queue_log()), folders_(paths_.mail_root()) {
    if (target.server())
        server_ = std::make_unique<ServerDelivery>(target, host_name_, server_timeout_ms);
    std::vector<JournalRecord> pending;
    std::string error;
    if (!make_directories(paths_.queue_tmp(), 0700) ||
        !journal_.open(paths_.queue_journal(), &pending, &error)) {
        log_line(LOG_WARNING,
                 (error.empty() ? errno_text("cannot create " + paths_.queue_tmp()) : error) +
                     "; every job is stored on its own");
    }
    replay(pending);
    syncer_ = std::thread([this] { sync_loop(); });
}

JobQueue::~JobQueue() {
    {
        std::lock_guard<std::mutex> hold(sync_mutex_);
        stopping_ = true;
    }
    sync_wanted_.notify_all();
    syncer_.join();
}

void JobQueue::log_line(int level, const std::string& text) {
    if (log_)
        log_->write(LOG_CODE_QUEUE, level, text);
}

QueueJob* JobQueue::checked(void* job) {
    std::lock_guard<std::mutex> lock(jobs_mutex_);
    return jobs_.count(job) ? static_cast<QueueJob*>(job) : nullptr;
}

QueueJob* JobQueue::create(const char* sender) {
    if (refusing_)
        return nullptr;
    if (!tmp_made_ && !make_directories(paths_.queue_tmp(), 0700)) {
        log_line(LOG_ERROR, errno_text("cannot create " + paths_.queue_tmp()));
        return nullptr;
    }
    tmp_made_ = true;
    auto job = std::make_unique<QueueJob>();
    job->id = new_job_id();
    job->sender = sender ? sender : "";
    // The data file is made only when the data goes to one: a job stored
    // through the journal never needs it.
    job->data_path = paths_.queue_tmp() + "/" + job->id + ".data";
    std::lock_guard<std::mutex> lock(jobs_mutex_);
    jobs_.insert(job.get());
    return job.release();
}

int JobQueue::add_recipient(void* handle, const char* address) {
    QueueJob* job = checked(handle);
    if (job == nullptr || job->closed || address == nullptr)
        return 0;
    job->recipients.emplace_back(address);
    return 1;
}

bool JobQueue::flush_buffer(QueueJob& job) {
    if (!job.data_fd.valid() && !job.write_failed) {
        constexpr int kFlags = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC;
        job.data_fd = UniqueFd(open_new_file(job.data_path, kFlags, 0600));
        if (!job.data_fd.valid() && errno == ENOENT && make_directories(paths_.queue_tmp(), 0700))
            job.data_fd = UniqueFd(open_new_file(job.data_path, kFlags, 0600));
        if (!job.data_fd.valid()) {
            log_line(LOG_ERROR, errno_text("cannot create " + job.data_path));
            job.write_failed = true;
        }
    }
    if (!job.write_failed && !job.buffer.empty() && !write_all(job.data_fd.get(), job.buffer))
        job.write_failed = true;
#if defined(__linux__)
    // The disk starts on what is written while the rest comes in, so that the
    // sync at close waits for less; in steps of a megabyte, since each start
    // is a round of small writes to the device.
    job.unkicked += job.buffer.size();
    if (!job.write_failed && job.unkicked >= kWritebackStep) {
        job.unkicked = 0;
        ::sync_file_range(job.data_fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
#endif
    job.buffer.clear();
    return !job.write_failed;
}

// CR LF becomes LF, also when a write ends between the two; a CR on its own
// is text and stays.
void JobQueue::append_text(QueueJob& job, const char* text, size_t n) {
    if (n == 0)
        return; // a held CR waits for text that can tell what it is
    std::string& out = job.buffer;
    size_t before = out.size();
    if (job.held_cr) {
        job.held_cr = false;
        if (*text != '\n')
            out.push_back('\r');
    }
    // The text goes in whole, and the CRs of its CR LFs are then taken out in
    // place: a string append per line would cost more than the bytes.
    size_t from = out.size();
    out.append(text, n);
    char* base = out.data();
    char* w = base + from;
    const char* r = w;
    const char* end = base + out.size();
    for (;;) {
        const char* cr =
            static_cast<const char*>(std::memchr(r, '\r', static_cast<size_t>(end - r)));
        const char* stop = cr != nullptr ? cr : end;
        size_t run = static_cast<size_t>(stop - r);
        if (w != r)
            std::memmove(w, r, run);
        w += run;
        if (cr == nullptr)
            break;
        if (cr + 1 == end) {
            job.held_cr = true;
            break;
        }
        if (cr[1] != '\n')
            *w++ = '\r';
        r = cr + 1;
    }
    out.resize(static_cast<size_t>(w - base));
    job.bytes += out.size() - before;
}

int JobQueue::write(void* handle, const char* text) {
    QueueJob* job = checked(handle);
    if (job == nullptr || job->closed || text == nullptr)
        return 0;
    size_t limit = job->spilled ? kSpilledPiece : kBufferLimit;
    // A job that grows past a piece gets the room of a whole small job at
    // once: growing by doubling would copy it over and over and, with several
    // jobs written at once, hold both copies of each.
    size_t n = std::strlen(text);
    if (!job->spilled && job->buffer.capacity() < limit) {
        size_t after = job->buffer.size() + n;
        if (after > kSpilledPiece)
            job->buffer.reserve(limit + after - job->buffer.size());
    }
    append_text(*job, text, n);
    if (job->buffer.size() >= limit) {
        bool first = !job->spilled;
        job->spilled = true;
        if (!flush_buffer(*job))
            return 0;
        if (first) { // from now on only a piece at a time
            std::string().swap(job->buffer);
            job->buffer.reserve(2 * kSpilledPiece);
        }
    }
    return job->write_failed ? 0 : 1;
}

} // namespace qhost
