// The Windows build's TLS back end, until it has one: plain connections work,
// and every attempt at TLS fails cleanly with TCP_ERR_TLS_SETUP before a byte
// of TLS is sent, so no connection is ever taken for secured when it is not.
#include "platform/tcpip/tcpip.h"
#include "platform/tcpip/tls_session.h"

namespace qtcpip {

struct TlsSession {};

void TlsSessionFree::operator()(TlsSession* session) const {
    delete session;
}

bool tls_library_ready() {
    return true;
}

int tls_handshake(int /*fd*/, const std::string& /*host*/, Deadline /*d*/, TlsSessionPtr& out) {
    out.reset();
    return TCP_ERR_TLS_SETUP;
}

IoResult tls_read(TlsSession& /*session*/, int /*fd*/, char* /*buffer*/, std::size_t /*room*/,
                  Deadline /*d*/, bool& fatal) {
    fatal = true;
    return IoResult{0, TCP_ERR_TLS_SETUP};
}

int tls_write_all(TlsSession& /*session*/, int /*fd*/, const char* /*data*/, std::size_t /*length*/,
                  Deadline /*d*/, bool& fatal) {
    fatal = true;
    return TCP_ERR_TLS_SETUP;
}

void tls_close_notify(TlsSession& /*session*/, int /*fd*/) {}

std::string tls_description(const TlsSession& /*session*/) {
    return std::string();
}

} // namespace qtcpip
