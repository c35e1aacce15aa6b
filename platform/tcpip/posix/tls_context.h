// The one OpenSSL client context that every TLS connection is made from,
// rebuilt when the trust settings change.
#pragma once

#include <memory>

#include <openssl/ssl.h>

#include "platform/tcpip/tls_trust.h"

namespace qtcpip {

struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslPtr = std::unique_ptr<SSL, SslFree>;

// A new client session from the shared context (made on first use or after a
// change of trust), with the pins that go with it.  0, or TCP_ERR_TLS_SETUP.
int tls_new_ssl(SslPtr& out, PinSet& pins);

} // namespace qtcpip
