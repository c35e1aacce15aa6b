// An OpenSSL BIO over one of our sockets.  OpenSSL's own socket BIO writes
// with plain write(), which raises SIGPIPE when the peer has gone; this one
// goes through send_nowait and so never does, without any signal handler.
#pragma once

#include <openssl/bio.h>

namespace qtcpip {

// A BIO over fd that does not own it; null when OpenSSL refuses.
BIO* make_socket_bio(int fd);

} // namespace qtcpip
