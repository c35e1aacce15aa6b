// Who may talk to the front end: every request names this server in its Host
// header and carries the secret token; a request that changes something is a
// POST of JSON with the token in a header (never a cookie or the address, so
// another site cannot make a browser send it) and, when the browser says where
// it comes from, comes from this server's own page.
#pragma once

#include <string>
#include <vector>

namespace qweb {

constexpr const char* kTokenHeader = "X-Quorbin-Token";

struct GuardConfig {
    std::string token;
    std::vector<std::string> hosts; // accepted Host header values ("127.0.0.1:8080")
};

// What the guard looks at; empty strings stand for absent headers.
struct RequestFacts {
    std::string method;
    std::string path;
    std::string host;
    std::string origin;
    std::string sec_fetch_site;
    std::string content_type;
    std::string token_header;
    std::string token_query; // only the page itself may be opened with it
    bool has_token_query = false;
};

struct Verdict {
    int status = 0; // 0: let through; otherwise the HTTP status to answer with
    std::string message;
};

Verdict check_request(const GuardConfig& config, const RequestFacts& request);

} // namespace qweb
