// What the library trusts in a TLS server: the system's trust store, the extra
// CA file the host configured, and pinned leaf certificates.  Holds the one
// client context that every TLS connection is made from.
#pragma once

#include <array>
#include <memory>
#include <vector>

// The session type of the TLS back end; only the back end looks inside.
typedef struct ssl_st SSL;

namespace qtcpip {

struct SslFree {
    void operator()(SSL* ssl) const;
};
using SslPtr = std::unique_ptr<SSL, SslFree>;

using Pin = std::array<unsigned char, 32>; // SHA-256 of a DER certificate

// The pins in force when a session was made.  configured is true when the
// host named any pin at all, even one that could not be read.
struct PinSet {
    std::vector<Pin> pins;
    bool configured = false;
};

// True when the TLS back end could be initialised.
bool tls_library_ready();

// A new client session from the shared context (made on first use or after a
// change of trust), with the pins that go with it.  0, or TCP_ERR_TLS_SETUP.
int tls_new_session(SslPtr& out, PinSet& pins);

// Parses "aa:bb..., cc..." into pins; entries that are not 64 hex digits are
// kept out of the list but still count as configured.
PinSet parse_pins(const char* text);

} // namespace qtcpip
