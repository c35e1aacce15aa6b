// Jobs the host could not deliver wait in queue/held/: the message data as
// "<id>.eml" and its envelope as "<id>.env" (JSON: id, time, sender, the
// recipients still to be served and why each was held).  The envelope is
// written last, so an .eml without an .env is a hold that did not finish.
#pragma once

#include <string>
#include <vector>

namespace qhost {

struct HeldRecipient {
    std::string address;
    std::string reason;
};

struct HeldJob {
    std::string id;
    std::string sender;
    std::vector<HeldRecipient> recipients;
};

// The envelope's text, and the envelope read back from it (false when the
// text is no envelope).
std::string envelope_json(const HeldJob& job);
bool parse_envelope(const std::string& text, HeldJob* job);

// Stores the job durably.  place gets the path without its extension.
bool hold_job(const std::string& held_dir, const HeldJob& job, const std::string& data_path,
              bool allow_link, std::string* place, std::string* error);

} // namespace qhost
