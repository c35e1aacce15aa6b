/*
 * Stores an undelivered job as a message file and a JSON envelope sharing one base path, and reads
 * the envelope back. The message is placed first and the envelope second; if the envelope fails,
 * the message is removed again.
 */
#include "host/held_queue.h"

#include <ctime>
#include <unistd.h>

#include "host/durable_file.h"
#include "host/file_placement.h"
#include "host/json_text.h"

#include <nlohmann/json.hpp>

namespace qhost {

std::string envelope_json(const HeldJob& job) {
    // The time is the moment this text is made, not a field of the job, so rewriting an envelope
    // renews it. Strings go through json_string because addresses and reasons may hold quotes.
    std::string out = "{\"id\": " + json_string(job.id) +
                      ", \"time\": " + json_string(iso_local_time(std::time(nullptr))) +
                      ", \"sender\": " + json_string(job.sender) + ", \"recipients\": [";
    for (size_t i = 0; i < job.recipients.size(); ++i)
        out += std::string(i ? ", " : "") +
               "{\"address\": " + json_string(job.recipients[i].address) +
               ", \"reason\": " + json_string(job.recipients[i].reason) + "}";
    return out + "]}\n";
}

namespace {

// The text of a string member, empty when it is missing or no string.
std::string text_of(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

bool parse_envelope(const std::string& text, HeldJob* job) {
    // With exceptions turned off, malformed text yields a discarded value instead of a throw.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return false;
    auto recipients = j.find("recipients");
    if (recipients == j.end() || !recipients->is_array())
        return false;
    job->id = text_of(j, "id");
    job->sender = text_of(j, "sender");
    job->recipients.clear();
    for (const auto& r : *recipients) {
        // One recipient without an address rejects the whole envelope; job may be partly filled by
        // then, so callers must not use it after false.
        if (!r.is_object() || text_of(r, "address").empty())
            return false;
        job->recipients.push_back({text_of(r, "address"), text_of(r, "reason")});
    }
    return true;
}

bool hold_job(const std::string& held_dir, const HeldJob& job, const std::string& data_path,
              bool allow_link, std::string* place, std::string* error) {
    if (!make_directories(held_dir, 0700)) {
        *error = errno_text("cannot create " + held_dir);
        return false;
    }
    std::string base = held_dir + "/" + job.id;
    // Fails when an .eml of this id already exists, so a held message is not overwritten.
    if (!place_file(data_path, base + ".eml", allow_link, error))
        return false;
    if (!replace_file_atomically(base + ".env", envelope_json(job), 0600, false, error)) {
        ::unlink((base + ".eml").c_str());
        return false;
    }
    *place = base;
    return true;
}

} // namespace qhost
