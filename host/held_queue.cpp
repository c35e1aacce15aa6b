#include "host/held_queue.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "host/durable_file.h"
#include "host/file_placement.h"
#include "host/json_text.h"

namespace qhost {

namespace {

std::string envelope_json(const HeldJob& job) {
    std::string out = "{\"id\": " + json_string(job.id) + ", \"time\": " + json_string(job.time) +
                      ", \"sender\": " + json_string(job.sender) +
                      ", \"attempts\": " + std::to_string(job.attempts) +
                      ", \"first_held\": " + std::to_string(job.first_held) +
                      ", \"next_attempt\": " + std::to_string(job.next_attempt) +
                      ", \"recipients\": [";
    for (size_t i = 0; i < job.recipients.size(); ++i)
        out += std::string(i ? ", " : "") +
               "{\"address\": " + json_string(job.recipients[i].address) +
               ", \"reason\": " + json_string(job.recipients[i].reason) +
               ", \"temporary\": " + (job.recipients[i].temporary ? "true" : "false") + "}";
    return out + "]}\n";
}

std::string base_of(const std::string& held_dir, const std::string& id) {
    return held_dir + "/" + id;
}

} // namespace

bool HeldJob::has_temporary() const {
    return std::any_of(recipients.begin(), recipients.end(),
                       [](const HeldRecipient& r) { return r.temporary; });
}

int64_t held_retry_delay(int attempts) {
    int64_t delay = 60;
    for (int i = 1; i < attempts && delay < 3600; ++i)
        delay *= 2;
    return std::min<int64_t>(delay, 3600);
}

void start_held_schedule(HeldJob* job, std::time_t now) {
    job->time = iso_local_time(now);
    job->first_held = now;
    job->attempts = 1;
    job->next_attempt = job->has_temporary() ? now + held_retry_delay(1) : 0;
}

bool hold_job(const std::string& held_dir, const HeldJob& job, const std::string& data_path,
              bool allow_link, std::string* place, std::string* error) {
    if (!make_directories(held_dir, 0700)) {
        *error = errno_text("cannot create " + held_dir);
        return false;
    }
    std::string base = base_of(held_dir, job.id);
    if (!place_file(data_path, base + ".eml", allow_link, error))
        return false;
    if (!replace_file_atomically(base + ".env", envelope_json(job), 0600, false, error)) {
        ::unlink((base + ".eml").c_str());
        return false;
    }
    *place = base;
    return true;
}

bool rewrite_held_envelope(const std::string& held_dir, const HeldJob& job, std::string* error) {
    return replace_file_atomically(base_of(held_dir, job.id) + ".env", envelope_json(job), 0600,
                                   false, error);
}

bool read_held_job(const std::string& held_dir, const std::string& id, HeldJob* job,
                   std::string* error) {
    std::string path = base_of(held_dir, id) + ".env", text;
    if (!plausible_job_id(id) || !read_whole_file(path, &text)) {
        *error = "no held job " + id;
        return false;
    }
    try {
        auto j = nlohmann::json::parse(text);
        HeldJob out;
        out.id = j.at("id").get<std::string>();
        out.sender = j.value("sender", "");
        out.time = j.value("time", "");
        // Envelopes written before retries existed carry no schedule: each
        // recipient is then as temporary as its reason allows (never a
        // non-local address) and due at once.
        out.attempts = j.value("attempts", 1);
        out.first_held = j.value("first_held", int64_t{0});
        out.next_attempt = j.value("next_attempt", int64_t{0});
        for (const auto& r : j.at("recipients")) {
            HeldRecipient h;
            h.address = r.value("address", "");
            h.reason = r.value("reason", "");
            h.temporary = r.value("temporary", false);
            out.recipients.push_back(h);
        }
        if (out.id != id) {
            *error = path + " names another job (" + out.id + ")";
            return false;
        }
        *job = out;
        return true;
    } catch (const std::exception& e) {
        *error = path + " is not a held envelope: " + e.what();
        return false;
    }
}

std::vector<std::string> list_held_jobs(const std::string& held_dir) {
    std::vector<std::string> ids;
    for (const auto& name : list_directory(held_dir))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".env") == 0)
            ids.push_back(name.substr(0, name.size() - 4));
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool remove_held_job(const std::string& held_dir, const std::string& id, std::string* error) {
    std::string base = base_of(held_dir, id);
    if (::unlink((base + ".env").c_str()) != 0 || ::unlink((base + ".eml").c_str()) != 0) {
        *error = errno_text("cannot remove the held job " + base);
        return false;
    }
    fsync_directory(held_dir);
    return true;
}

bool plausible_job_id(const std::string& id) {
    if (id.empty() || id.size() > 100 || id.front() == '.')
        return false;
    return id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"
                                "ABCDEFGHIJKLMNOPQRSTUVWXYZ-_.") == std::string::npos;
}

} // namespace qhost
