#include "delivery/job_closer.h"

namespace {

// Closes under way at once: enough for the host to gather their stores, few
// enough that a crash finds only this many messages both stored and spooled.
constexpr int kCloseWindow = 8;

struct Closing {
    std::unique_ptr<QueueJob> job;
    JobCloser::Then then;
};

int close_job(void* arg) {
    return static_cast<Closing*>(arg)->job->finish() ? 1 : 0;
}

} // namespace

JobCloser::JobCloser() : window_(qb_task_window_open(kCloseWindow)) {}

JobCloser::~JobCloser() {
    finish();
    qb_task_window_close(window_);
}

void JobCloser::close(std::unique_ptr<QueueJob> job, Then then) {
    if (qb_task_window_pending(window_) >= kCloseWindow)
        take_oldest();
    auto closing = std::make_unique<Closing>(Closing{std::move(job), std::move(then)});
    if (qb_task_window_add(window_, close_job, closing.get()) == 0) {
        // No room to hand it over: closed here, after the ones before it.
        finish();
        closing->then(close_job(closing.get()) != 0);
        return;
    }
    closing.release(); // the window's until it is taken
}

void JobCloser::finish() {
    while (qb_task_window_pending(window_) > 0)
        take_oldest();
}

void JobCloser::take_oldest() {
    void* arg = nullptr;
    int queued = 0;
    if (qb_task_window_take(window_, &arg, &queued) == 0)
        return;
    std::unique_ptr<Closing> closing(static_cast<Closing*>(arg));
    closing->then(queued != 0);
}
