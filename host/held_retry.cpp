// Held jobs whose recipients can be served now: a local user whose Maildir
// could not take a copy when the job was closed (its disk full, say) gets it
// once the disk has room again.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/durable_file.h"
#include "host/held_queue.h"
#include "host/job_queue.h"
#include "host/maildir.h"
#include "host/system_log.h"

namespace qhost {

namespace {

constexpr const char* kEnvelope = ".env";

std::vector<std::string> envelope_names(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr)
        return names;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, kEnvelope) == 0)
            names.push_back(name.substr(0, name.size() - 4));
    }
    ::closedir(d);
    return names;
}

} // namespace

// One held job: the recipients that are local now get their copy; the job
// leaves the held queue once no recipient is left.  A crash between a copy
// and the envelope's rewrite gives that copy twice, never none.
void JobQueue::retry_held_job(const std::string& base) {
    std::string text, error;
    HeldJob job;
    if (!read_whole_file(base + kEnvelope, &text) || !parse_envelope(text, &job))
        return;
    std::vector<HeldRecipient> left;
    std::vector<std::string> served; // users (as configured) given a copy now
    for (const auto& r : job.recipients) {
        LocalMatch match;
        if (!locals_.resolve(r.address, &match)) {
            left.push_back(r);
            continue;
        }
        bool again = false;
        for (const auto& u : served)
            again = again || u == match.user;
        std::string file;
        if (!again && !maildir_deliver(paths_.mail_root(), match.user, base + ".eml", host_name_,
                                       true, &file, &error)) {
            left.push_back({r.address, "delivery to " + match.user + " failed: " + error});
            continue;
        }
        served.push_back(match.user);
        log_line(LOG_INFO, "held job " + job.id + " delivered to '" + r.address + "'" +
                               (file.empty() ? "" : " in " + file));
    }
    if (left.size() == job.recipients.size())
        return;
    if (left.empty()) {
        ::unlink((base + kEnvelope).c_str());
        ::unlink((base + ".eml").c_str());
        return;
    }
    job.recipients = left;
    if (!replace_file_atomically(base + kEnvelope, envelope_json(job), 0600, false, &error))
        log_line(LOG_ERROR, "held job " + job.id + ": " + error);
}

void JobQueue::retry_held_locked() {
    last_retry_ = std::chrono::steady_clock::now();
    for (const auto& name : envelope_names(paths_.queue_held()))
        retry_held_job(paths_.queue_held() + "/" + name);
}

void JobQueue::retry_held() {
    std::lock_guard<std::mutex> lock(close_mutex_);
    retry_held_locked();
}

} // namespace qhost
