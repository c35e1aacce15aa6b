#include "host/held_queue.h"

#include <ctime>
#include <unistd.h>

#include "host/durable_file.h"
#include "host/file_placement.h"
#include "host/json_text.h"

namespace qhost {

namespace {

std::string envelope_json(const HeldJob& job) {
    std::string out = "{\"id\": " + json_string(job.id) +
                      ", \"time\": " + json_string(iso_local_time(std::time(nullptr))) +
                      ", \"sender\": " + json_string(job.sender) + ", \"recipients\": [";
    for (size_t i = 0; i < job.recipients.size(); ++i)
        out += std::string(i ? ", " : "") +
               "{\"address\": " + json_string(job.recipients[i].address) +
               ", \"reason\": " + json_string(job.recipients[i].reason) + "}";
    return out + "]}\n";
}

} // namespace

bool hold_job(const std::string& held_dir, const HeldJob& job, const std::string& data_path,
              bool allow_link, std::string* place, std::string* error) {
    if (!make_directories(held_dir, 0700)) {
        *error = errno_text("cannot create " + held_dir);
        return false;
    }
    std::string base = held_dir + "/" + job.id;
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
