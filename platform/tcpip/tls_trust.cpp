#include "platform/tcpip/tls_trust.h"

#include <cctype>
#include <mutex>
#include <string>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cstring>

#include "platform/tcpip/tcpip.h"

namespace qtcpip {

namespace {

struct Trust {
    std::mutex mutex;
    std::string ca_file;
    PinSet pins;
    SSL_CTX* context = nullptr; // made lazily, replaced when the trust changes
};

Trust& trust() {
    static Trust instance;
    return instance;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

bool parse_one_pin(const std::string& token, Pin& pin) {
    std::string digits;
    for (char c : token) {
        if (c != ':') {
            digits += c;
        }
    }
    if (digits.size() != pin.size() * 2) {
        return false;
    }
    for (std::size_t i = 0; i < pin.size(); ++i) {
        int hi = hex_value(digits[2 * i]);
        int lo = hex_value(digits[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        pin[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return true;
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

PinSet parse_pins(const char* text) {
    PinSet set;
    if (text == nullptr) {
        return set;
    }
    std::string token;
    auto flush = [&set, &token]() {
        if (token.empty()) {
            return;
        }
        set.configured = true;
        Pin pin{};
        if (parse_one_pin(token, pin)) {
            set.pins.push_back(pin);
        }
        token.clear();
    };
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == ',' || *p == ';' || std::isspace(static_cast<unsigned char>(*p))) {
            flush();
        } else {
            token += *p;
        }
    }
    flush();
    return set;
}

int tls_new_session(SslPtr& out, PinSet& pins) {
    if (!tls_library_ready()) {
        return TCP_ERR_TLS_SETUP;
    }
    Trust& t = trust();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.context == nullptr) {
        t.context = make_context(t.ca_file);
        if (t.context == nullptr) {
            return TCP_ERR_TLS_SETUP;
        }
    }
    // SSL_new takes its own reference on the context, so a later change of
    // trust may free ours while this session lives on.
    out.reset(SSL_new(t.context));
    if (!out) {
        ERR_clear_error();
        return TCP_ERR_TLS_SETUP;
    }
    pins = t.pins;
    return 0;
}

} // namespace qtcpip

extern "C" TCP_API void tcp_set_tls_trust(const char* ca_file, const char* pins) {
    using namespace qtcpip;
    Trust& t = trust();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.ca_file = ca_file != nullptr ? ca_file : "";
    t.pins = parse_pins(pins);
    if (t.context != nullptr) {
        SSL_CTX_free(t.context);
        t.context = nullptr;
    }
}

extern "C" TCP_API int tcp_get_tls_ca_file(char* buffer, int size) {
    using namespace qtcpip;
    Trust& t = trust();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (buffer == nullptr || size < 1 || t.ca_file.size() >= static_cast<std::size_t>(size))
        return 0;
    std::memcpy(buffer, t.ca_file.c_str(), t.ca_file.size() + 1);
    return 1;
}
