// A small HTTPS client for the token endpoints of sign-in services, and the
// loopback listener that receives the browser's redirect.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qhttps {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Response {
    int status = 0;    // the HTTP status; 0 when no answer came
    std::string body;  // as received
    std::string error; // why no answer came (connection, certificate...)
    ~Response();
};

// Trust for every request: the system's store, plus an extra CA file (PEM)
// when one is given (empty: none).
void set_extra_ca_file(const std::string& path);

// POSTs fields as application/x-www-form-urlencoded.  The URL must be
// https://, whose certificate and name are checked; plain http:// is taken
// only for a loopback address.
Response post_form(const std::string& url, const Fields& fields, int timeout_seconds);

std::string form_encode(const Fields& fields);
// The URL with the fields as its query.
std::string with_query(const std::string& url, const Fields& fields);

// Listens on 127.0.0.1 on a free port until one GET arrives, answers it with
// a short page and hands back its query parameters.
class LoopbackRedirect {
  public:
    LoopbackRedirect();
    ~LoopbackRedirect();
    LoopbackRedirect(const LoopbackRedirect&) = delete;
    LoopbackRedirect& operator=(const LoopbackRedirect&) = delete;
    // 0 when no port could be had.
    int port() const { return port_; }
    // False when nothing came within timeout_seconds.
    bool wait(int timeout_seconds, std::map<std::string, std::string>& query);

  private:
    struct Impl;
    Impl* impl_;
    int port_ = 0;
};

} // namespace qhttps
