#include "platform/tcpip/posix/tls_context.h"

#include <mutex>
#include <string>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "platform/tcpip/tcpip.h"
#include "platform/tcpip/tls_session.h"

namespace qtcpip {

namespace {

struct Context {
    std::mutex mutex;
    SSL_CTX* context = nullptr;   // made lazily, replaced when the trust changes
    unsigned long generation = 0; // of the trust it was made from
};

Context& shared_context() {
    static Context instance;
    return instance;
}

// OpenSSL fills a certificate's cached extension data on first use, and two
// handshakes that do so at once for the same trusted certificate race on it.
// Filling it here, while the context is still ours alone, leaves nothing to
// write later.
void warm_certificate_caches(X509_STORE* store) {
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
        if (cert != nullptr) {
            X509_check_purpose(cert, -1, 0);
        }
    }
}

SSL_CTX* make_context(const std::string& ca_file) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr) {
        return nullptr;
    }
    bool ok = SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 &&
              SSL_CTX_set_default_verify_paths(ctx) == 1;
    // A CA file that was asked for but cannot be read is an error, not a
    // reason to go on with less trust configured than the administrator meant.
    if (ok && !ca_file.empty()) {
        ok = SSL_CTX_load_verify_locations(ctx, ca_file.c_str(), nullptr) == 1;
    }
    if (!ok) {
        SSL_CTX_free(ctx);
        ERR_clear_error();
        return nullptr;
    }
    warm_certificate_caches(SSL_CTX_get_cert_store(ctx));
    return ctx;
}

} // namespace

bool tls_library_ready() {
    static const bool kReady =
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                         nullptr) == 1;
    return kReady;
}

int tls_new_ssl(SslPtr& out, PinSet& pins) {
    if (!tls_library_ready()) {
        return TCP_ERR_TLS_SETUP;
    }
    TrustSettings trust = current_trust();
    Context& c = shared_context();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.context != nullptr && c.generation != trust.generation) {
        SSL_CTX_free(c.context);
        c.context = nullptr;
    }
    if (c.context == nullptr) {
        c.context = make_context(trust.ca_file);
        if (c.context == nullptr) {
            return TCP_ERR_TLS_SETUP;
        }
        c.generation = trust.generation;
    }
    // SSL_new takes its own reference on the context, so a later change of
    // trust may free ours while this session lives on.
    out.reset(SSL_new(c.context));
    if (!out) {
        ERR_clear_error();
        return TCP_ERR_TLS_SETUP;
    }
    pins = std::move(trust.pins);
    return 0;
}

} // namespace qtcpip
