// Test certificates made with OpenSSL at run time: EC P-256 keys, X.509 v3
// certificates with subject alternative names, signed by a test CA or by
// themselves, with validity relative to now.
#include "tests/fakes/test_certs.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/baselib/file_handle.h"

namespace {

// Builds throwaway test certificates in memory and writes them out as PEM files. The constructor
// makes the CA, and issue makes a key and certificate signed either by that CA or by the new key
// itself. Both follow one order: new_cert, then add_extension, then sign, and after that digest or
// write, because the signature covers what was set before it and is itself part of the
// fingerprint. OpenSSL objects sit in unique_ptrs with these deleters, so an exception from fail
// still releases them. The named cases at the end are issue with fixed arguments.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// Callers need no code after it: a failed step leaves the constructor or issue as an exception,
// which a test sees instead of a half-made certificate.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("test_certs: " + what);
}

KeyPtr new_key() {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) {
        fail("key generation");
    }
    return key;
}

// The value is in OpenSSL's configuration syntax, as in "critical,CA:TRUE". The certificate must
// already hold its public key, because "hash" is computed from it; issuer supplies what "keyid"
// copies.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    // X509_add_ext appends (-1) a copy, so ext stays ours and is freed on both paths; freeing null
    // is harmless.
    if (ext == nullptr || X509_add_ext(cert, ext, -1) != 1) {
        X509_EXTENSION_free(ext);
        fail("extension " + value);
    }
    X509_EXTENSION_free(ext);
}

// A certificate for key with the given subject CN and validity, not yet signed.
CertPtr new_cert(EVP_PKEY* key, const std::string& cn, int not_before_days, int not_after_days) {
    CertPtr cert(X509_new());
    unsigned char serial[16];
    if (!cert || RAND_bytes(serial, sizeof serial) != 1) {
        fail("certificate");
    }
    serial[0] &= 0x7f; // a positive serial number
    // The bytes are read big-endian, so serial[0] is the top byte: 0xff there has become 0x7f and
    // the number cannot turn negative.
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    // A null time means now, and negative days lie in the past: -30 and -1 give a period that
    // ended yesterday.
    X509_time_adj_ex(X509_getm_notBefore(cert.get()), not_before_days, 0, nullptr);
    X509_time_adj_ex(X509_getm_notAfter(cert.get()), not_after_days, 0, nullptr);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Test PKI"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    if (X509_set_pubkey(cert.get(), key) != 1) {
        fail("public key");
    }
    return cert;
}

// The issuer name must be set before signing, as the signature covers it. Passing a certificate as
// its own issuer makes both names equal. X509_sign returns the signature's size, hence the test
// for <= 0.
void sign(X509* cert, X509* issuer, EVP_PKEY* issuer_key) {
    if (X509_set_issuer_name(cert, X509_get_subject_name(issuer)) != 1 ||
        X509_sign(cert, issuer_key, EVP_sha256()) <= 0) {
        fail("signing");
    }
}

void write_cert(const std::string& path, X509* cert) {
    FileHandle f(std::fopen(path.c_str(), "wb"));
    if (!f || PEM_write_X509(f.get(), cert) != 1) {
        fail("writing " + path);
    }
}

// Without a cipher or passphrase the key is written unencrypted, so it can be loaded without a
// prompt.
void write_key(const std::string& path, EVP_PKEY* key) {
    FileHandle f(std::fopen(path.c_str(), "wb"));
    if (!f || PEM_write_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        fail("writing " + path);
    }
}

std::string sha256_hex(X509* cert) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(cert, EVP_sha256(), digest, &length) != 1) {
        fail("digest");
    }
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xa3 becomes "a3", and the 32 bytes give 64 characters.
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

std::string subject_alt_names(const std::vector<std::string>& dns_names,
                              const std::vector<std::string>& ip_addresses) {
    std::string value;
    for (const std::string& dns : dns_names) {
        value += (value.empty() ? "DNS:" : ",DNS:") + dns;
    }
    for (const std::string& ip : ip_addresses) {
        value += (value.empty() ? "IP:" : ",IP:") + ip;
    }
    return value;
}

} // namespace

struct TestPki::Impl {
    std::string dir;
    std::string ca_path;
    KeyPtr ca_key;
    CertPtr ca_cert;
};

TestPki::TestPki(const std::string& dir) : impl_(new Impl) {
    std::filesystem::create_directories(dir);
    impl_->dir = dir;
    impl_->ca_path = dir + "/test-ca.pem";
    impl_->ca_key = new_key();
    impl_->ca_cert = new_cert(impl_->ca_key.get(), "Test CA", -1, 3650);
    X509* ca = impl_->ca_cert.get();
    add_extension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(ca, ca, NID_subject_key_identifier, "hash");
    sign(ca, ca, impl_->ca_key.get());
    write_cert(impl_->ca_path, ca);
}

// Defined here because Impl is complete only in this file, and delete needs the complete type.
TestPki::~TestPki() {
    delete impl_;
}

const std::string& TestPki::ca_path() const {
    return impl_->ca_path;
}

// The name picks the file names, so issuing the same name again overwrites the earlier pair. It
// becomes the CN only when there is no DNS name.
TestCertFiles TestPki::issue(const std::string& name, const std::vector<std::string>& dns_names,
                             const std::vector<std::string>& ip_addresses, int not_before_days,
                             int not_after_days, bool self_signed) {
    KeyPtr key = new_key();
    std::string cn = dns_names.empty() ? name : dns_names.front();
    CertPtr cert = new_cert(key.get(), cn, not_before_days, not_after_days);
    // A borrowed pointer; the signing key chosen below must belong to this same certificate.
    X509* issuer = self_signed ? cert.get() : impl_->ca_cert.get();
    add_extension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), issuer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_extension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), issuer, NID_subject_key_identifier, "hash");
    if (!self_signed) {
        // Copies the subject key identifier that the constructor gave the CA certificate.
        add_extension(cert.get(), issuer, NID_authority_key_identifier, "keyid");
    }
    std::string san = subject_alt_names(dns_names, ip_addresses);
    if (!san.empty()) {
        add_extension(cert.get(), issuer, NID_subject_alt_name, san);
    }
    sign(cert.get(), issuer, self_signed ? key.get() : impl_->ca_key.get());

    TestCertFiles files;
    files.cert_path = impl_->dir + "/" + name + "-cert.pem";
    files.key_path = impl_->dir + "/" + name + "-key.pem";
    files.sha256 = sha256_hex(cert.get());
    write_cert(files.cert_path, cert.get());
    write_key(files.key_path, key.get());
    return files;
}

TestCertFiles TestPki::valid() {
    return issue("valid", {"localhost"}, {"127.0.0.1", "::1"});
}

TestCertFiles TestPki::self_signed() {
    return issue("self-signed", {"localhost"}, {"127.0.0.1", "::1"}, -1, 30, true);
}

TestCertFiles TestPki::expired() {
    // Names and signer are the same as in valid, so the dates are what sets this one apart.
    return issue("expired", {"localhost"}, {"127.0.0.1", "::1"}, -30, -1);
}

TestCertFiles TestPki::wrong_host() {
    return issue("wrong-host", {"wrong.example"}, {});
}
