/*
 * Turns a closed job's entry into one line of JSON and appends it to a file that is opened on
 * first use. The formatting touches no shared state, so append does it before taking the mutex.
 * The mutex covers the descriptor and the write, which keeps lines from different threads apart.
 */
#include "host/queue_log.h"

#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "host/durable_file.h"
#include "host/json_text.h"

namespace qhost {

std::string queue_log_line(const QueueLogEntry& e) {
    // One buffer for the whole line: a line is written for every job.
    std::string out;
    // An estimate, not a limit: 2 recipients and 1 delivery reserve 256 + 128 + 192 = 576 bytes
    // plus the job, sender and held texts.
    out.reserve(256 + e.job.size() + e.sender.size() + e.held.size() + e.recipients.size() * 64 +
                e.delivered.size() * 192);
    out += "{\"time\":";
    append_json_string(out, iso_local_time(std::time(nullptr)));
    out += ",\"job\":";
    append_json_string(out, e.job);
    out += ",\"sender\":";
    append_json_string(out, e.sender);
    out += ",\"recipients\":";
    append_json_string_array(out, e.recipients);
    out += ",\"bytes\":";
    out += std::to_string(e.bytes);
    out += ",\"delivered\":[";
    for (size_t i = 0; i < e.delivered.size(); ++i) {
        out += i ? ",{\"recipient\":" : "{\"recipient\":";
        append_json_string(out, e.delivered[i].recipient);
        out += ",\"user\":";
        append_json_string(out, e.delivered[i].user);
        out += ",\"file\":";
        append_json_string(out, e.delivered[i].file);
        out += '}';
    }
    out += "],\"held\":";
    // No held job is written as a bare null, not as an empty string.
    if (e.held.empty())
        out += "null";
    else
        append_json_string(out, e.held);
    out += ",\"status\":";
    append_json_string(out, e.status);
    out += "}\n";
    return out;
}

QueueLog::~QueueLog() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool QueueLog::append(const QueueLogEntry& entry) {
    std::string line = queue_log_line(entry);
    std::lock_guard<std::mutex> lock(mutex_);
    // O_NOFOLLOW: a link planted under the name would send our lines into its target.
    if (fd_ < 0)
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0 && write_all(fd_, line))
        return true;
    if (fd_ >= 0)
        ::close(fd_);
    // Without this the destructor would close a number that may by then belong to another file.
    fd_ = -1;
    return false;
}

} // namespace qhost
