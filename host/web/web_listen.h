// The address the front end listens on, as given to --http: "ADDR:PORT" or
// "[IPv6]:PORT".
#pragma once

#include <string>
#include <vector>

namespace qweb {

struct ListenAddress {
    std::string host; // without brackets
    int port = 0;     // 0: any free port
};

// False with a reason when text is not ADDR:PORT with a numeric address and a
// port from 0 to 65535.  Names are refused: what a name resolves to could change.
bool parse_listen_address(const std::string& text, ListenAddress* out, std::string* error);

bool is_loopback_address(const std::string& host);

// The values of a Host header that name this server on port: the address it
// was given and the loopback names.
std::vector<std::string> host_header_values(const std::string& host, int port);

} // namespace qweb
