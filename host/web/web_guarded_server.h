// The HTTP server under limits that slow or greedy clients cannot get round:
// a request must arrive whole within a deadline, a client may hold only so
// many connections, and stopping cuts every connection at once.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include <httplib.h>

namespace qweb {

struct ConnectionLimits {
    std::chrono::milliseconds request_deadline{5000}; // head and body of one request
    std::chrono::milliseconds write_timeout{5000};    // one write that makes no progress
    int per_client = 16;                              // connections from one address at once
};

class GuardedServer : public httplib::Server {
  public:
    void set_limits(const ConnectionLimits& limits) { limits_ = limits; }
    // Every connection ends now and no new one is served; then stop() the server.
    void cut_connections();
    // Called by a handler: the connection ends once this answer is written
    // (a refused request whose body was never read, a refused stream), so that
    // it does not hold a worker while it waits for a next request.
    static void close_after_answer();

  private:
    bool process_and_close_socket(socket_t sock) override;
    bool serve(socket_t sock);
    bool wait_for_request(socket_t sock);
    bool admit(const std::string& client, socket_t sock);
    void release(const std::string& client, socket_t sock);

    ConnectionLimits limits_;
    std::atomic<bool> cutting_{false};
    std::mutex mutex_;
    std::map<std::string, int> per_client_;
    std::set<socket_t> open_;
};

} // namespace qweb
