// An OpenSSL BIO over one of our sockets.  OpenSSL's own socket BIO writes
// with plain write(), which raises SIGPIPE when the peer has gone; this one
// goes through send_nowait and so never does, without any signal handler.
//
// It also buffers input: OpenSSL asks for a record's five-byte header and then
// for its body, and servers send bodies in records of a few KiB, so reading
// the socket only as asked costs two receives per record.  One receive here
// takes whatever the socket holds, up to kSocketBioInput bytes.  (OpenSSL's
// read-ahead would do the same, but it moves the unread rest to the front of
// its buffer for every record, which grows with the buffer.)
#pragma once

#include <cstddef>

#include <openssl/bio.h>

namespace qtcpip {

constexpr std::size_t kSocketBioInput = 64 * 1024;

// A BIO over fd that does not own it; null when OpenSSL refuses.
BIO* make_socket_bio(int fd);

} // namespace qtcpip
