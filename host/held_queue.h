// Jobs the host could not deliver wait in queue/held/: the message data as
// "<id>.eml" and its envelope as "<id>.env" (JSON: id, time, sender, the
// recipients still to be served and why each was held, whether that reason is
// temporary, how many attempts were made and when the next one is due).  The
// envelope is written last, so an .eml without an .env is a hold that did not
// finish.  Temporary reasons (a server's 4xx, a server out of reach, a Maildir
// that could not be written) are retried on a schedule; permanent ones (a 5xx,
// an address that is not local) wait for the administrator.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace qhost {

struct HeldRecipient {
    std::string address;
    std::string reason;
    bool temporary = false;
};

struct HeldJob {
    std::string id;
    std::string sender;
    std::vector<HeldRecipient> recipients;
    std::string time;         // when it was first held, as written
    int attempts = 1;         // deliveries tried so far
    int64_t first_held = 0;   // seconds since the epoch
    int64_t next_attempt = 0; // when a temporary recipient is tried again; 0: never

    bool has_temporary() const;
};

// How long the queue keeps trying a temporary failure before it gives up.
constexpr int64_t kHeldGiveUpSeconds = 5 * 24 * 3600;

// The wait after the attempts-th failed attempt: one minute, doubling, at
// most an hour.
int64_t held_retry_delay(int attempts);

// Sets first_held, time and next_attempt for a job held now for the first time.
void start_held_schedule(HeldJob* job, std::time_t now);

// Stores the job durably.  place gets the path without its extension.
bool hold_job(const std::string& held_dir, const HeldJob& job, const std::string& data_path,
              bool allow_link, std::string* place, std::string* error);

// Replaces the envelope of a job already held (after a retry).
bool rewrite_held_envelope(const std::string& held_dir, const HeldJob& job, std::string* error);

// Reads a held job's envelope.
bool read_held_job(const std::string& held_dir, const std::string& id, HeldJob* job,
                   std::string* error);

// The ids of every held job whose envelope is there, oldest name first.
std::vector<std::string> list_held_jobs(const std::string& held_dir);

// Removes a held job that has been delivered: the envelope first, so that a
// crash between the two leaves an unfinished hold, never a job without data.
bool remove_held_job(const std::string& held_dir, const std::string& id, std::string* error);

// An id names a held job only in the shape the queue gives ids (no path).
bool plausible_job_id(const std::string& id);

} // namespace qhost
