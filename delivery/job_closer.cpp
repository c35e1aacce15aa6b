#include "delivery/job_closer.h"

namespace {

// Messages under way at once: enough for the copies to share the processors
// and the host to gather its stores, few enough that a crash finds only this
// many both stored and spooled, and that their buffers stay small.  Small
// messages are stored together (one sync for many), and more of them at once
// share more of each sync; a larger one holds a larger buffer, and the host
// stores it on its own, so fewer of those go at once.
constexpr int kMostSmall = 16;
constexpr int kMostLarge = 8;
constexpr int64_t kSmallMessage = 64 * 1024; // bytes of a spool file

struct Closing {
    std::unique_ptr<QueueJob> job;
    FileHandle spool;
    JobCloser::Then then;
    long nul_bytes = 0;
};

int fill_and_close(void* arg) {
    auto* closing = static_cast<Closing*>(arg);
    if (closing->spool) {
        closing->nul_bytes = copy_message(closing->spool.get(), *closing->job);
        // Closed before the outcome may remove it: an open file cannot be
        // removed everywhere.
        closing->spool.reset();
    }
    return closing->job->finish() ? 1 : 0;
}

} // namespace

JobCloser::JobCloser() : window_(qb_task_window_open(kMostSmall)) {}

JobCloser::~JobCloser() {
    finish();
    qb_task_window_close(window_);
}

void JobCloser::close(std::unique_ptr<QueueJob> job, FileHandle spool, int64_t spool_bytes,
                      Then then) {
    bool small = spool_bytes <= kSmallMessage;
    int most = small ? kMostSmall : kMostLarge;
    while (qb_task_window_pending(window_) >= most)
        take_oldest();
    auto closing = std::make_unique<Closing>();
    closing->job = std::move(job);
    closing->spool = std::move(spool);
    closing->then = std::move(then);
    // A small message's close is a short turn and a wait for the disk: this
    // thread and the closes hand over to each other many times a second, and
    // stay on one processor for it (until finish).  A large one's copy needs a
    // processor of its own.
    if (small)
        qb_task_window_keep_caller(window_, 1);
    int added = small ? qb_task_window_add_light(window_, fill_and_close, closing.get())
                      : qb_task_window_add(window_, fill_and_close, closing.get());
    if (added == 0) {
        // No room to hand it over: done here, after the ones before it.
        finish();
        bool queued = fill_and_close(closing.get()) != 0;
        closing->then({queued, closing->nul_bytes});
        return;
    }
    closing.release(); // the window's until it is taken
}

void JobCloser::finish() {
    while (qb_task_window_pending(window_) > 0)
        take_oldest();
    qb_task_window_keep_caller(window_, 0);
}

void JobCloser::take_oldest() {
    void* arg = nullptr;
    int queued = 0;
    if (qb_task_window_take(window_, &arg, &queued) == 0)
        return;
    std::unique_ptr<Closing> closing(static_cast<Closing*>(arg));
    closing->then({queued != 0, closing->nul_bytes});
}
