#include "host/queue_log.h"

#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "host/durable_file.h"
#include "host/json_text.h"

namespace qhost {

std::string queue_log_line(const QueueLogEntry& e) {
    std::string out = "{\"time\":" + json_string(iso_local_time(std::time(nullptr))) +
                      ",\"job\":" + json_string(e.job) + ",\"sender\":" + json_string(e.sender) +
                      ",\"recipients\":" + json_string_array(e.recipients) +
                      ",\"bytes\":" + std::to_string(e.bytes) + ",\"delivered\":[";
    for (size_t i = 0; i < e.delivered.size(); ++i)
        out += std::string(i ? "," : "") +
               "{\"recipient\":" + json_string(e.delivered[i].recipient) +
               ",\"user\":" + json_string(e.delivered[i].user) +
               ",\"file\":" + json_string(e.delivered[i].file) + "}";
    out += "],\"held\":" + (e.held.empty() ? std::string("null") : json_string(e.held));
    return out + ",\"status\":" + json_string(e.status) + "}\n";
}

QueueLog::~QueueLog() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool QueueLog::append(const QueueLogEntry& entry) {
    std::string line = queue_log_line(entry);
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0)
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ >= 0 && write_all(fd_, line))
        return true;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    return false;
}

} // namespace qhost
