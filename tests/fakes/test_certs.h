// Certificates for TLS tests, made at run time with OpenSSL: a test CA and
// server certificates signed by it (valid, expired, for another host name) or
// self-signed.  Each is written as PEM files into a directory of the test's.
#pragma once

#include <string>
#include <vector>

struct TestCertFiles {
    std::string cert_path; // PEM: the certificate (chain: leaf only)
    std::string key_path;  // PEM: its private key
    std::string sha256;    // fingerprint of the DER certificate, lower-case hex, no colons
};

class TestPki {
  public:
    // Makes a fresh CA in dir (created if missing); ca_path() is its PEM.
    explicit TestPki(const std::string& dir);
    ~TestPki();
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    const std::string& ca_path() const;

    // A server certificate for the given DNS names and IP addresses (SANs; the
    // first name is also the CN), valid from now + not_before_days until now +
    // not_after_days, signed by the CA (or by itself when self_signed).
    TestCertFiles issue(const std::string& name, const std::vector<std::string>& dns_names,
                        const std::vector<std::string>& ip_addresses, int not_before_days = -1,
                        int not_after_days = 30, bool self_signed = false);

    // The usual four: valid for localhost/127.0.0.1/::1, self-signed, expired,
    // and valid but for the host name "wrong.example".
    TestCertFiles valid();
    TestCertFiles self_signed();
    TestCertFiles expired();
    TestCertFiles wrong_host();

  private:
    struct Impl;
    Impl* impl_;
};
