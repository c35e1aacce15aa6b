// Tries the held jobs that are due, in the background of the long-running
// host: at start and then every interval, until stopped.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace qhost {

class JobQueue;

class HeldRetryRunner {
  public:
    HeldRetryRunner(JobQueue& queue, int interval_ms) : queue_(queue), interval_ms_(interval_ms) {}
    ~HeldRetryRunner() { stop(); }
    HeldRetryRunner(const HeldRetryRunner&) = delete;
    HeldRetryRunner& operator=(const HeldRetryRunner&) = delete;

    void start();
    // Ends the thread; a retry under way is finished first.
    void stop();

  private:
    void run();

    JobQueue& queue_;
    int interval_ms_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace qhost
