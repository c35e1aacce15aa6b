// The Windows build has no HTTPS client for sign-in services yet: every
// request fails with a reason the console shows, and no redirect listener is
// opened, so a login that needs a sign-in service stops cleanly instead of
// going on without it.
#include "platform/https/https.h"

namespace qhttps {

struct LoopbackRedirect::Impl {};

void set_extra_ca_file(const std::string& /*path*/) {}

Response post_form(const std::string& /*url*/, const Fields& /*fields*/, int /*timeout_seconds*/) {
    Response r;
    r.error = "sign-in services are not reachable from the Windows build yet";
    return r;
}

LoopbackRedirect::LoopbackRedirect() : impl_(nullptr) {}

LoopbackRedirect::~LoopbackRedirect() = default;

bool LoopbackRedirect::wait(int /*timeout_seconds*/,
                            std::map<std::string, std::string>& /*query*/) {
    return false;
}

} // namespace qhttps
