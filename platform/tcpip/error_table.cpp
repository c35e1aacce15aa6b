// The one table of the library's error codes and their texts.
#include "platform/tcpip/tcpip.h"

namespace {

struct ErrorText {
    int code;
    const char* text;
};

// Looked up by code, so the order of entries carries no meaning. A new error code needs a row
// here, or its text is "unknown error".
constexpr ErrorText kErrorTexts[] = {
    {TCP_OK, "no error"},
    {TCP_ERR_NOT_STARTED, "the TCP/IP library is not started or refuses new connections"},
    {TCP_ERR_RESOLVE, "the host name could not be resolved"},
    {TCP_ERR_CONNECT, "the connection was refused or the host is unreachable"},
    {TCP_ERR_TIMEOUT, "the peer did not answer in time"},
    {TCP_ERR_CLOSED, "the peer closed the connection"},
    {TCP_ERR_IO, "a read or write on the connection failed"},
    {TCP_ERR_TLS_SETUP, "the TLS context could not be set up (CA file unreadable?)"},
    {TCP_ERR_TLS_HANDSHAKE, "the TLS handshake failed"},
    {TCP_ERR_CERT_UNTRUSTED, "the server certificate is not trusted"},
    {TCP_ERR_CERT_HOSTNAME, "the server certificate does not name the host"},
    {TCP_ERR_CERT_EXPIRED, "the server certificate has expired or is not yet valid"},
    {TCP_ERR_STLS_INJECTION, "data arrived before the TLS handshake (STLS injection)"},
    {TCP_ERR_BAD_ARGUMENT, "bad argument, or the connection is not usable"},
    {TCP_ERR_PIN_MISMATCH, "the server certificate matches no configured pin"},
    {TCP_ERR_NO_MEMORY, "out of memory"},
};

} // namespace

// The result points to a string literal: the caller must not free it, and it stays valid while the
// library is loaded. It is never null, which TCP_CONNECTION::fail relies on when it appends the
// text to a std::string. The search is linear and stops at the first matching row.
extern "C" TCP_API const char* tcp_error_text(int code) {
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    return "unknown error";
}
