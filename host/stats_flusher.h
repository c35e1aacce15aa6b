// Writes statistics.json in the background whenever the statistics changed, at
// most once a second, and a last time when stopped.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace qhost {

class Statistics;
class SystemLog;

class StatsFlusher {
  public:
    StatsFlusher(Statistics& stats, std::string path, SystemLog* log)
        : stats_(stats), path_(std::move(path)), log_(log) {}
    ~StatsFlusher() { stop(); }
    StatsFlusher(const StatsFlusher&) = delete;
    StatsFlusher& operator=(const StatsFlusher&) = delete;

    void start();
    // Ends the thread after a final write of what changed since the last one.
    void stop();
    void notify();
    // Writes now (also used without the thread).  True when the file was written.
    bool write_now();

  private:
    void run();

    Statistics& stats_;
    std::string path_;
    SystemLog* log_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool pending_ = false;
    uint64_t written_version_ = ~0ull;
    bool failure_logged_ = false;
    std::thread thread_;
};

} // namespace qhost
