// Follows the window tree for the page's event streams: one thread looks at
// the tree a few times a second while someone listens, and wakes the listeners
// when what the page would show has changed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace qweb {

class ChangeFeed {
  public:
    // render gives the page's view of the tree as text.
    ChangeFeed(std::function<std::string()> render, std::chrono::milliseconds period);
    ~ChangeFeed();
    ChangeFeed(const ChangeFeed&) = delete;
    ChangeFeed& operator=(const ChangeFeed&) = delete;

    void start();
    // Wakes every listener; wait_next returns false from then on.
    void stop();

    // A listener's turn: returns true with the newest view once its version
    // differs from *seen (at once for a new listener, *seen = 0), false after
    // timeout or on stop.
    bool wait_next(uint64_t* seen, std::string* view, std::chrono::milliseconds timeout);

    // Listeners counted here keep the looking thread busy; others let it rest.
    void add_listener();
    void remove_listener();
    int listeners() const;

  private:
    void run();

    std::function<std::string()> render_;
    std::chrono::milliseconds period_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable wake_;
    std::string view_;
    uint64_t version_ = 0;
    int listeners_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace qweb
