// queue.log: one JSON line per closed job, saying where it went.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qhost {

struct QueueLogDelivery {
    std::string recipient;
    std::string user;
    std::string file;
};

struct QueueLogEntry {
    std::string job;
    std::string sender;
    std::vector<std::string> recipients;
    uint64_t bytes = 0;
    std::vector<QueueLogDelivery> delivered;
    std::string held;   // path of the held job without extension; empty when none
    std::string status; // "delivered", "held", "partly held" or "failed"
};

std::string queue_log_line(const QueueLogEntry& entry);

class QueueLog {
  public:
    explicit QueueLog(std::string path) : path_(std::move(path)) {}
    ~QueueLog();
    QueueLog(const QueueLog&) = delete;
    QueueLog& operator=(const QueueLog&) = delete;
    bool append(const QueueLogEntry& entry);

  private:
    std::mutex mutex_;
    std::string path_;
    int fd_ = -1; // kept open between lines; opened again after a failure
};

} // namespace qhost
