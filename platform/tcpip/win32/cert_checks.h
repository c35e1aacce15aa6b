// Our own checks of a server certificate received through the system's TLS:
// its chain against the system's roots and the configured CA file, the name
// or address it must carry, its validity period and the configured pins.  The
// system's TLS is told to leave validation to us, since its own policy check
// passes chains under some implementations that reach no trusted root.
#pragma once

#include <string>
#include <vector>

// windows.h first: the others need its types.
#include <windows.h>
#include <winsock2.h>

#include <wincrypt.h>

#include "platform/tcpip/tls_trust.h"

namespace qtcpip {

// The DER certificates of a CA file.
using CaList = std::vector<std::vector<BYTE>>;

// Reads the PEM certificates of path; false when the file cannot be read or
// holds none.  An empty path gives an empty list and true.
bool load_ca_file(const std::string& path, CaList& out);

// 0 when leaf, with the other certificates the server sent in its store, is
// accepted for host; else TCP_ERR_CERT_UNTRUSTED, _HOSTNAME, _EXPIRED or
// TCP_ERR_PIN_MISMATCH.  A pinned leaf is accepted whatever the other checks
// find.
int check_server_certificate(PCCERT_CONTEXT leaf, const std::string& host, const CaList& cas,
                             const PinSet& pins);

// True when host names leaf as an RFC 6125 client would check it: an address
// literal against the IP entries of the subject alternative names, a name
// against their DNS entries (the common name only when there are none), a
// wildcard only as a whole leftmost label.
bool certificate_names_host(PCCERT_CONTEXT leaf, const std::string& host);

} // namespace qtcpip
