#include "host/web/web_change_feed.h"

namespace qweb {

ChangeFeed::ChangeFeed(std::function<std::string()> render, std::chrono::milliseconds period)
    : render_(std::move(render)), period_(period) {}

ChangeFeed::~ChangeFeed() {
    stop();
}

void ChangeFeed::start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable() && !stopping_)
        thread_ = std::thread([this] { run(); });
}

void ChangeFeed::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    changed_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void ChangeFeed::add_listener() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++listeners_;
    }
    wake_.notify_all();
}

void ChangeFeed::remove_listener() {
    std::lock_guard<std::mutex> lock(mutex_);
    --listeners_;
}

int ChangeFeed::listeners() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return listeners_;
}

void ChangeFeed::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (listeners_ == 0) {
            wake_.wait(lock, [this] { return stopping_ || listeners_ > 0; });
            continue;
        }
        // The tree is looked at without the feed's lock: a listener must never
        // wait for the UI thread.
        lock.unlock();
        std::string view;
        bool rendered = false;
        // A throw would end this thread, and with it the host: the listeners
        // keep the last good view and the next look tries again.
        try {
            view = render_();
            rendered = true;
        } catch (...) {
        }
        lock.lock();
        if (rendered && view != view_) {
            view_ = std::move(view);
            ++version_;
            changed_.notify_all();
        }
        wake_.wait_for(lock, period_, [this] { return stopping_; });
    }
}

bool ChangeFeed::wait_next(uint64_t* seen, std::string* view, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool fresh = changed_.wait_for(
        lock, timeout, [&] { return stopping_ || (version_ != 0 && version_ != *seen); });
    if (!fresh || stopping_)
        return false;
    *seen = version_;
    *view = view_;
    return true;
}

} // namespace qweb
