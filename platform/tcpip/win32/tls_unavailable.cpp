// The Windows build's TLS back end, until it has one: plain connections work,
// and every attempt at TLS fails cleanly with TCP_ERR_TLS_SETUP before a byte
// of TLS is sent, so no connection is ever taken for secured when it is not.
#include "platform/tcpip/tls_session.h"
#include "platform/tcpip/tls_trust.h"

#include "platform/tcpip/tcpip.h"

namespace qtcpip {

void SslFree::operator()(SSL* /*ssl*/) const {
    // No session is ever made, so there is none to free.
}

bool tls_library_ready() {
    return true;
}

int tls_new_session(SslPtr& out, PinSet& pins) {
    out.reset();
    pins = PinSet{};
    return TCP_ERR_TLS_SETUP;
}

int tls_handshake(int /*fd*/, const std::string& /*host*/, Deadline /*d*/, SslPtr& out) {
    PinSet pins;
    return tls_new_session(out, pins);
}

IoResult tls_read(SSL* /*ssl*/, int /*fd*/, char* /*buffer*/, std::size_t /*room*/, Deadline /*d*/,
                  bool& fatal) {
    fatal = true;
    return IoResult{0, TCP_ERR_TLS_SETUP};
}

int tls_write_all(SSL* /*ssl*/, int /*fd*/, const char* /*data*/, std::size_t /*length*/,
                  Deadline /*d*/, bool& fatal) {
    fatal = true;
    return TCP_ERR_TLS_SETUP;
}

void tls_close_notify(SSL* /*ssl*/) {}

std::string tls_description(SSL* /*ssl*/) {
    return std::string();
}

} // namespace qtcpip

// Trust settings have nothing to act on yet; they are taken and ignored so the
// host's start-up is the same on every platform.
extern "C" TCP_API void tcp_set_tls_trust(const char* /*ca_file*/, const char* /*pins*/) {}

// No CA file is kept either: nothing here would use it.
extern "C" TCP_API int tcp_get_tls_ca_file(char* buffer, int size) {
    if (buffer == nullptr || size < 1) {
        return 0;
    }
    buffer[0] = '\0';
    return 1;
}
