// Hashes, HMAC, PBKDF2 and random bytes on OpenSSL.
#include "platform/sasl/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace qsasl {

namespace {

// These are OpenSSL's own static objects, so nobody frees them.
const EVP_MD* digest_of(Hash hash) {
    switch (hash) {
    case Hash::MD5:
        return EVP_md5();
    case Hash::SHA1:
        return EVP_sha1();
    case Hash::SHA256:
        return EVP_sha256();
    }
    return nullptr;
}

// The view need not end in a null, so callers pass its size along with this pointer.
const unsigned char* bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

} // namespace

// Returns raw octets, not hex: 16 for MD5, 20 for SHA1, 32 for SHA256. The buffer fits the largest
// digest and n says how much of it was used.
std::string digest(Hash hash, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(data.data(), data.size(), out, &n, digest_of(hash), nullptr) != 1)
        return {};
    return std::string(reinterpret_cast<char*>(out), n);
}

std::string hmac(Hash hash, std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (HMAC(digest_of(hash), key.data(), static_cast<int>(key.size()), bytes(data), data.size(),
             out, &n) == nullptr)
        return {};
    std::string result(reinterpret_cast<char*>(out), n);
    // A MAC can itself be a key, as in SCRAM, so the stack copy is wiped; wiping the returned
    // string is up to the caller.
    OPENSSL_cleanse(out, sizeof out);
    return result;
}

// The derived key is as long as the hash's output, which is the length SCRAM expects and needs
// just one PBKDF2 block.
std::string pbkdf2(Hash hash, std::string_view password, std::string_view salt, int iterations) {
    std::string out(static_cast<std::size_t>(EVP_MD_get_size(digest_of(hash))), '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), bytes(salt),
                          static_cast<int>(salt.size()), iterations, digest_of(hash),
                          static_cast<int>(out.size()),
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        return {};
    return out;
}

std::string hex(std::string_view data) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    // Unsigned char keeps c >> 4 within 0 to 15; a negative char would index before the table.
    for (unsigned char c : data) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

bool random_bytes(std::size_t size, std::string& out) {
    // On failure out still has its full length, so callers must check the result and not the size.
    out.assign(size, '\0');
    return RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(size)) == 1;
}

std::string sha256(std::string_view data) {
    return digest(Hash::SHA256, data);
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
    return hmac(Hash::SHA256, key, data);
}

void wipe(std::string& secret) {
    // Growing to the capacity does not reallocate, and it brings leftovers of an earlier, longer
    // value within reach of the wipe.
    secret.resize(secret.capacity());
    OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

} // namespace qsasl
