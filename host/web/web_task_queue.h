// The front end's worker threads.  A connection that finds every worker busy
// is not queued behind slow clients: it is answered "busy" at once on the
// accepting thread and closed.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

namespace qweb {

class BoundedTaskQueue : public httplib::TaskQueue {
  public:
    explicit BoundedTaskQueue(int workers);
    ~BoundedTaskQueue() override;
    BoundedTaskQueue(const BoundedTaskQueue&) = delete;
    BoundedTaskQueue& operator=(const BoundedTaskQueue&) = delete;

    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

    // True while the calling thread runs a connection that found no worker.
    static bool overflowing();

  private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    int idle_; // workers not running a connection
    bool ending_ = false;
};

} // namespace qweb
