// TLS on an open socket: the client handshake with certificate checks, and
// reads and writes bounded by a deadline.  Each back end defines TlsSession
// for itself; nothing outside it looks inside.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/tcpip/deadline.h"

namespace qtcpip {

struct TlsSession;

struct TlsSessionFree {
    void operator()(TlsSession* session) const;
};
using TlsSessionPtr = std::unique_ptr<TlsSession, TlsSessionFree>;

// True when the TLS back end could be initialised.
bool tls_library_ready();

// Runs the client handshake over fd for host (a name or an address literal):
// TLS 1.2 or later, the chain checked against the trust store and the CA file,
// the host name or address checked, SNI sent for names.  A leaf certificate
// whose SHA-256 is pinned is accepted even when those checks fail.  0 and out
// set, or an error code.
int tls_handshake(int fd, const std::string& host, Deadline d, TlsSessionPtr& out);

// One read of at most room bytes (0 at the end of the stream).  fatal is set
// when the session cannot be used any more.
IoResult tls_read(TlsSession& session, int fd, char* buffer, std::size_t room, Deadline d,
                  bool& fatal);
// Sends all of data; 0 or an error code.
int tls_write_all(TlsSession& session, int fd, const char* data, std::size_t length, Deadline d,
                  bool& fatal);
// Sends close_notify if that can be done at once; never waits.
void tls_close_notify(TlsSession& session, int fd);
// "TLSv1.3 TLS_AES_256_GCM_SHA384", for the session log.
std::string tls_description(const TlsSession& session);

} // namespace qtcpip
