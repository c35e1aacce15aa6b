/*
 * Judges a server's leaf certificate and reduces the result to 0 or one error code.
 * check_server_certificate has the system build a chain from the certificates the server sent plus
 * those of the CA file, reads the chain's error bits, compares the host with the names in the
 * leaf, and turns to the pins only when one of those steps has failed. load_ca_file runs
 * beforehand and supplies the CaList, which serves twice: as material for building the chain and
 * as the list of roots accepted at its top. No verdict is kept between calls, and the store, chain
 * and decoded names are released by their unique_ptrs.
 */
#include "platform/tcpip/win32/cert_checks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include <ws2tcpip.h>

#include "platform/tcpip/tcpip.h"

namespace qtcpip {

namespace {

struct StoreClose {
    void operator()(void* store) const { CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
};
using StorePtr = std::unique_ptr<void, StoreClose>;

struct ChainFree {
    void operator()(PCCERT_CHAIN_CONTEXT chain) const { CertFreeCertificateChain(chain); }
};
using ChainPtr = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree>;

struct LocalFreer {
    void operator()(void* p) const { LocalFree(p); }
};

// Folds only A to Z and leaves other bytes alone, so the result does not depend on the process
// locale.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

std::string narrow(const wchar_t* text) {
    if (text == nullptr) {
        return std::string();
    }
    // With -1 as the length the count includes the terminator: L"abc" gives 4, and the final
    // resize cuts that to 3. A size of 1 is an empty string and 0 is a failed conversion; both
    // give an empty result.
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return std::string();
    }
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size - 1));
    return out;
}

// Turns "[::1]" into "::1", the form inet_pton accepts; a host without both brackets is returned
// unchanged.
std::string bare_host(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

// The address bytes of an IPv4 or IPv6 literal; empty for a name.
std::vector<BYTE> address_bytes(const std::string& host) {
    // inet_pton writes network byte order, which is also how a certificate stores an IP entry, so
    // the 4 or 16 bytes can be compared directly.
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        const BYTE* b = reinterpret_cast<const BYTE*>(&v4);
        return std::vector<BYTE>(b, b + sizeof v4);
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        const BYTE* b = reinterpret_cast<const BYTE*>(&v6);
        return std::vector<BYTE>(b, b + sizeof v6);
    }
    return std::vector<BYTE>();
}

// One presented DNS name against the host, both lower case.
bool dns_name_matches(const std::string& pattern, const std::string& host) {
    if (pattern.empty() || host.empty()) {
        return false;
    }
    // compare clips to the pattern's length, so a pattern of one character is no error here and
    // takes the exact comparison.
    if (pattern.compare(0, 2, "*.") != 0) {
        return pattern == host;
    }
    // "*.example.org": one whole label, and never a wildcard for a public
    // suffix on its own ("*.org").
    std::string suffix = pattern.substr(1); // ".example.org"
    if (suffix.find('.', 1) == std::string::npos || suffix.find('*') != std::string::npos) {
        return false;
    }
    std::size_t dot = host.find('.');
    return dot != std::string::npos && dot > 0 && host.compare(dot, std::string::npos, suffix) == 0;
}

// True for "w*.example.org" or a lone "*", false for "*.example.org". Only the first star is
// examined; a second one, as in "*.a.*", is turned down by dns_name_matches.
bool partially_wild(const std::string& pattern) {
    std::size_t star = pattern.find('*');
    return star != std::string::npos && !(star == 0 && pattern.size() > 1 && pattern[1] == '.');
}

std::string common_name(PCCERT_CONTEXT leaf) {
    char name[256] = "";
    CertGetNameStringA(leaf, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME), name,
                       sizeof name);
    return name;
}

// The certificate's alternative names, decoded; null when it has none.
std::unique_ptr<CERT_ALT_NAME_INFO, LocalFreer> alt_names(PCCERT_CONTEXT leaf) {
    PCERT_EXTENSION ext = CertFindExtension(szOID_SUBJECT_ALT_NAME2, leaf->pCertInfo->cExtension,
                                            leaf->pCertInfo->rgExtension);
    if (ext == nullptr) {
        return nullptr;
    }
    // CRYPT_DECODE_ALLOC_FLAG makes the system allocate the structure with LocalAlloc, so
    // LocalFreer has to release it. The entries point into that same block and are valid only
    // while the returned pointer lives.
    CERT_ALT_NAME_INFO* info = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, ext->Value.pbData,
                             ext->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &info, &size)) {
        return nullptr;
    }
    return std::unique_ptr<CERT_ALT_NAME_INFO, LocalFreer>(info);
}

// The top of the chain, when it is a certificate of the CA file.
bool root_is_configured(PCCERT_CHAIN_CONTEXT chain, const CaList& cas) {
    if (chain->cChain == 0) {
        return false;
    }
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    if (simple->cElement == 0) {
        return false;
    }
    // Elements run from the leaf at 0 to the top at the end. The certificate is borrowed from the
    // chain and must not be freed here.
    PCCERT_CONTEXT top = simple->rgpElement[simple->cElement - 1]->pCertContext;
    for (const std::vector<BYTE>& der : cas) {
        if (der.size() == top->cbCertEncoded &&
            std::memcmp(der.data(), top->pbCertEncoded, der.size()) == 0) {
            return true;
        }
    }
    return false;
}

// The certificates the chain may be built from besides the system's: those
// the server sent and those of the CA file (which become trusted only as the
// chain's top, checked afterwards).
StorePtr extra_store(PCCERT_CONTEXT leaf, const CaList& cas) {
    StorePtr store(
        CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
    if (!store) {
        return store;
    }
    PCCERT_CONTEXT sent = nullptr;
    // Each call frees the context passed in as the previous one, and the last call returns null,
    // so sent needs no release. Leaving this loop early would require freeing it.
    while (leaf->hCertStore != nullptr &&
           (sent = CertEnumCertificatesInStore(leaf->hCertStore, sent)) != nullptr) {
        CertAddCertificateContextToStore(store.get(), sent, CERT_STORE_ADD_USE_EXISTING, nullptr);
    }
    for (const std::vector<BYTE>& der : cas) {
        CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(),
                                         static_cast<DWORD>(der.size()),
                                         CERT_STORE_ADD_USE_EXISTING, nullptr);
    }
    return store;
}

// The chain's verdict: 0, TCP_ERR_CERT_UNTRUSTED or TCP_ERR_CERT_EXPIRED.
// Every error bit is looked at here: the system's SSL policy check cannot be
// relied on to refuse a chain that reaches no trusted root.
int chain_verdict(PCCERT_CONTEXT leaf, const CaList& cas) {
    StorePtr store = extra_store(leaf, cas);
    if (!store) {
        return TCP_ERR_CERT_UNTRUSTED;
    }
    // The usage list takes non-const char pointers, hence a writable array instead of the literal
    // itself.
    static char server_auth[] = szOID_PKIX_KP_SERVER_AUTH;
    char* usages[] = {server_auth};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT raw = nullptr;
    // Success only means that a chain was built and evaluated; whether it can be trusted is told
    // by its TrustStatus. The null time argument means the current time, and the flags of 0
    // request no revocation check.
    if (!CertGetCertificateChain(nullptr, leaf, nullptr, store.get(), &para, 0, nullptr, &raw) ||
        raw == nullptr) {
        return TCP_ERR_CERT_UNTRUSTED;
    }
    ChainPtr chain(raw);
    DWORD errors = chain->TrustStatus.dwErrorStatus;
    // No revocation check is asked for, so its status says nothing.
    errors &= ~static_cast<DWORD>(CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                                  CERT_TRUST_IS_OFFLINE_REVOCATION);
    // Only the untrusted-root bit is forgiven. A chain that stops at an intermediate carries the
    // partial-chain bit instead, so listing just that intermediate in the CA file does not make it
    // trusted.
    if ((errors & CERT_TRUST_IS_UNTRUSTED_ROOT) != 0 && root_is_configured(chain.get(), cas)) {
        errors &= ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT);
    }
    DWORD time_errors = CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_TIME_NESTED;
    // Expiry is reported only when nothing else is wrong. An expired leaf under a configured root
    // loses the root bit above and gives TCP_ERR_CERT_EXPIRED; under an unknown root it gives
    // TCP_ERR_CERT_UNTRUSTED.
    if ((errors & ~time_errors) != 0) {
        return TCP_ERR_CERT_UNTRUSTED;
    }
    return errors != 0 ? TCP_ERR_CERT_EXPIRED : 0;
}

// Hashes the whole encoded certificate, not just its key, so a renewed certificate needs a new pin
// even when the key stays the same. A failed hash counts as not pinned.
bool leaf_is_pinned(PCCERT_CONTEXT leaf, const PinSet& pins) {
    Pin digest{};
    DWORD length = static_cast<DWORD>(digest.size());
    return CryptHashCertificate2(L"SHA256", 0, nullptr, leaf->pbCertEncoded, leaf->cbCertEncoded,
                                 digest.data(), &length) &&
           length == digest.size() && pins.holds(digest);
}

bool base64_block(const std::string& text, std::vector<BYTE>& der) {
    // The first call only asks for the size, and the second decodes into the buffer. The last
    // resize trims der to the count actually written. The text must include its BEGIN and END
    // lines, as CRYPT_STRING_BASE64HEADER expects them.
    DWORD size = 0;
    if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr) ||
        size == 0) {
        return false;
    }
    der.resize(size);
    return CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()),
                                CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr) &&
           (der.resize(size), true);
}

} // namespace

// Use out only after a true result: a damaged entry returns false with the entries before it still
// in the list.
bool load_ca_file(const std::string& path, CaList& out) {
    out.clear();
    if (path.empty()) {
        return true;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::string text;
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, n);
    }
    bool read_whole = std::ferror(file) == 0;
    std::fclose(file);
    if (!read_whole) {
        return false;
    }
    static const std::string kBegin = "-----BEGIN CERTIFICATE-----";
    static const std::string kEnd = "-----END CERTIFICATE-----";
    // Text outside the markers is skipped, so a bundle may carry remarks between its certificates.
    for (std::size_t at = text.find(kBegin); at != std::string::npos;
         at = text.find(kBegin, at + kBegin.size())) {
        std::size_t end = text.find(kEnd, at);
        if (end == std::string::npos) {
            break;
        }
        std::vector<BYTE> der;
        if (!base64_block(text.substr(at, end + kEnd.size() - at), der)) {
            return false; // a damaged entry: the file is not what was meant
        }
        out.push_back(std::move(der));
    }
    return !out.empty();
}

bool certificate_names_host(PCCERT_CONTEXT leaf, const std::string& host) {
    std::string name = bare_host(host);
    std::vector<BYTE> address = address_bytes(name);
    auto names = alt_names(leaf);
    bool any_dns = false;
    std::string wanted = lower(name);
    for (DWORD i = 0; names && i < names->cAltEntry; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
        // For an address, only IP entries can match. The length is compared first, so a 4-byte
        // entry is never compared with a 16-byte address.
        if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && !address.empty()) {
            if (entry.IPAddress.cbData == address.size() &&
                std::memcmp(entry.IPAddress.pbData, address.data(), address.size()) == 0) {
                return true;
            }
        } else if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME) {
            // Set before the pattern is judged: even a DNS entry that cannot match rules out the
            // common name below.
            any_dns = true;
            std::string pattern = lower(narrow(entry.pwszDNSName));
            if (address.empty() && !partially_wild(pattern) && dns_name_matches(pattern, wanted)) {
                return true;
            }
        }
    }
    // An address never falls back to the common name, whether or not the leaf has IP entries.
    if (!address.empty() || any_dns) {
        return false;
    }
    std::string cn = lower(common_name(leaf));
    return !partially_wild(cn) && dns_name_matches(cn, wanted);
}

int check_server_certificate(PCCERT_CONTEXT leaf, const std::string& host, const CaList& cas,
                             const PinSet& pins) {
    // The order of the checks is the order in which their errors are told:
    // trust first, then the name, then the dates.
    int verdict = chain_verdict(leaf, cas);
    // A wrong name replaces an expiry, so a leaf that is both expired and issued for another host
    // gives TCP_ERR_CERT_HOSTNAME. After an untrusted chain the name is not looked at.
    if (verdict != TCP_ERR_CERT_UNTRUSTED && !certificate_names_host(leaf, host)) {
        verdict = TCP_ERR_CERT_HOSTNAME;
    }
    if (verdict == 0) {
        return 0;
    }
    if (pins.configured) {
        return leaf_is_pinned(leaf, pins) ? 0 : TCP_ERR_PIN_MISMATCH;
    }
    return verdict;
}

} // namespace qtcpip
