#include "platform/tcpip/tls_session.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "platform/tcpip/posix/socket_bio.h"
#include "platform/tcpip/posix/tls_context.h"
#include "platform/tcpip/socket_io.h"
#include "platform/tcpip/tcpip.h"

namespace qtcpip {

struct TlsSession {
    SslPtr ssl;
};

void TlsSessionFree::operator()(TlsSession* session) const {
    delete session;
}

namespace {

// Filled by the verify callback during the handshake.
struct VerifyState {
    int first_error = X509_V_OK;
    bool tolerate = false; // pins are configured: decide after the handshake
};

int verify_callback(int preverify_ok, X509_STORE_CTX* store) {
    SSL* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* state = ssl != nullptr ? static_cast<VerifyState*>(SSL_get_app_data(ssl)) : nullptr;
    if (preverify_ok == 1 || state == nullptr) {
        return preverify_ok;
    }
    if (state->first_error == X509_V_OK) {
        state->first_error = X509_STORE_CTX_get_error(store);
    }
    return state->tolerate ? 1 : 0;
}

int map_verify_error(int x509_error) {
    switch (x509_error) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return TCP_ERR_CERT_HOSTNAME;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return TCP_ERR_CERT_EXPIRED;
    default:
        return TCP_ERR_CERT_UNTRUSTED;
    }
}

std::string bare_host(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

// Names the peer that the certificate must match; SNI only for names.
bool set_expected_peer(SSL* ssl, const std::string& host) {
    std::string name = bare_host(host);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1) {
        return true;
    }
    ERR_clear_error(); // not an address literal
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return SSL_set1_host(ssl, name.c_str()) == 1 &&
           SSL_set_tlsext_host_name(ssl, name.c_str()) == 1;
}

bool leaf_is_pinned(SSL* ssl, const PinSet& pins) {
    X509* leaf = SSL_get1_peer_certificate(ssl);
    if (leaf == nullptr) {
        return false;
    }
    Pin digest{};
    unsigned int length = 0;
    bool made =
        X509_digest(leaf, EVP_sha256(), digest.data(), &length) == 1 && length == digest.size();
    X509_free(leaf);
    return made && pins.holds(digest);
}

// SSL_get_error reads the thread's error queue, which must hold nothing from
// earlier calls.  ERR_clear_error wipes every slot even of an empty queue, and
// reads run once per record, so look first.
void clear_errors() {
    if (ERR_peek_error() != 0) {
        ERR_clear_error();
    }
}

// Waits as SSL asks after a call returned r; 0 to retry, else an error code.
// Sets fatal when the session is finished.
int wait_for_ssl(SSL* ssl, int fd, int r, Deadline d, bool& fatal) {
    int sys_error = errno; // of the socket call that failed, if one did
    switch (SSL_get_error(ssl, r)) {
    case SSL_ERROR_WANT_READ:
        return wait_socket(fd, false, d);
    case SSL_ERROR_WANT_WRITE:
        return wait_socket(fd, true, d);
    case SSL_ERROR_ZERO_RETURN:
        return TCP_ERR_CLOSED;
    case SSL_ERROR_SSL:
        fatal = true;
        if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
            ERR_clear_error();
            return TCP_ERR_CLOSED;
        }
        ERR_clear_error();
        return TCP_ERR_IO;
    case SSL_ERROR_SYSCALL:
        // A reset is the peer's hang-up too, as on a plain connection.
        fatal = true;
        ERR_clear_error();
        return (sys_error == ECONNRESET || sys_error == EPIPE) ? TCP_ERR_CLOSED : TCP_ERR_IO;
    default:
        fatal = true;
        ERR_clear_error();
        return TCP_ERR_IO;
    }
}

int run_handshake(SSL* ssl, int fd, Deadline d) {
    for (;;) {
        ERR_clear_error();
        int r = SSL_connect(ssl);
        if (r == 1) {
            return 0;
        }
        bool fatal = false;
        int waited = wait_for_ssl(ssl, fd, r, d, fatal);
        // A peer that hangs up instead of answering has closed the
        // connection; whether its close or its reset to our hello comes
        // first is only a matter of timing.
        if (waited == TCP_ERR_CLOSED) {
            return TCP_ERR_CLOSED;
        }
        if (fatal) {
            return TCP_ERR_TLS_HANDSHAKE;
        }
        if (waited != 0) {
            return waited;
        }
    }
}

} // namespace

int tls_handshake(int fd, const std::string& host, Deadline d, TlsSessionPtr& out) {
    SslPtr ssl;
    PinSet pins;
    if (int made = tls_new_ssl(ssl, pins); made != 0) {
        return made;
    }
    BIO* bio = make_socket_bio(fd);
    if (bio == nullptr || !set_expected_peer(ssl.get(), host)) {
        BIO_free(bio);
        ERR_clear_error();
        return TCP_ERR_TLS_SETUP;
    }
    SSL_set_bio(ssl.get(), bio, bio);
    SSL_set_options(ssl.get(), SSL_OP_NO_RENEGOTIATION);
    VerifyState state;
    state.tolerate = pins.configured;
    SSL_set_app_data(ssl.get(), &state);
    SSL_set_verify(ssl.get(), SSL_VERIFY_PEER, verify_callback);
    int result = run_handshake(ssl.get(), fd, d);
    SSL_set_app_data(ssl.get(), nullptr);
    if (result != 0) {
        // With pins configured the callback let chain errors pass, so a
        // failure here has another cause.
        bool rejected = !state.tolerate && state.first_error != X509_V_OK;
        return rejected ? map_verify_error(state.first_error) : result;
    }
    if (state.first_error != X509_V_OK && !leaf_is_pinned(ssl.get(), pins)) {
        return TCP_ERR_PIN_MISMATCH;
    }
    out.reset(new TlsSession{std::move(ssl)});
    return 0;
}

IoResult tls_read(TlsSession& session, int fd, char* buffer, std::size_t room, Deadline d,
                  bool& fatal) {
    SSL* ssl = session.ssl.get();
    int want = static_cast<int>(std::min<std::size_t>(room, INT_MAX));
    for (;;) {
        clear_errors();
        int r = SSL_read(ssl, buffer, want);
        if (r > 0) {
            return IoResult{r, 0};
        }
        int waited = wait_for_ssl(ssl, fd, r, d, fatal);
        if (waited == TCP_ERR_CLOSED) {
            return IoResult{0, 0};
        }
        if (waited != 0) {
            return IoResult{0, waited};
        }
    }
}

int tls_write_all(TlsSession& session, int fd, const char* data, std::size_t length, Deadline d,
                  bool& fatal) {
    SSL* ssl = session.ssl.get();
    while (length > 0) {
        int chunk = static_cast<int>(std::min<std::size_t>(length, INT_MAX));
        clear_errors();
        int r = SSL_write(ssl, data, chunk);
        if (r > 0) {
            data += r;
            length -= static_cast<std::size_t>(r);
            continue;
        }
        if (int waited = wait_for_ssl(ssl, fd, r, d, fatal); waited != 0) {
            return waited;
        }
    }
    return 0;
}

void tls_close_notify(TlsSession& session, int /*fd*/) {
    ERR_clear_error();
    SSL_shutdown(session.ssl.get());
    ERR_clear_error();
}

std::string tls_description(const TlsSession& session) {
    const SSL* ssl = session.ssl.get();
    std::string text = SSL_get_version(ssl);
    const char* cipher = SSL_get_cipher_name(ssl);
    if (cipher != nullptr) {
        text += ' ';
        text += cipher;
    }
    return text;
}

} // namespace qtcpip
