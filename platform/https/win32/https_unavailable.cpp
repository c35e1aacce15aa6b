// The Windows build's HTTPS, until it has TLS: every request fails with a
// reason before anything is sent, and the browser sign-in's listener does not
// open, so a sign-in that needs them fails plainly instead of going unsecured.
#include "platform/https/https.h"

#include "platform/baselib/secret_wipe.h"

namespace qhttps {

struct LoopbackRedirect::Impl {};

Response::~Response() {
    wipe_secret(body.data(), body.size());
}

void set_extra_ca_file(const std::string& /*path*/) {}

Response post_form(const std::string& url, const Fields& /*fields*/, int /*timeout_seconds*/) {
    Response r;
    r.error = "HTTPS is not available in this build yet; " + url + " was not asked";
    return r;
}

LoopbackRedirect::LoopbackRedirect() : impl_(nullptr) {}

LoopbackRedirect::~LoopbackRedirect() = default;

bool LoopbackRedirect::wait(int /*timeout_seconds*/, std::map<std::string, std::string>& query) {
    query.clear();
    return false;
}

} // namespace qhttps
