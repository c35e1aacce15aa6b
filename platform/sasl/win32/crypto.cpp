// Hashes, HMAC, PBKDF2 and random bytes on the system's CNG.
#include "platform/sasl/crypto.h"

#include <windows.h>

#include <bcrypt.h>

#include "platform/baselib/secret_wipe.h"

namespace qsasl {

namespace {

const wchar_t* algorithm_of(Hash hash) {
    switch (hash) {
    case Hash::MD5:
        return BCRYPT_MD5_ALGORITHM;
    case Hash::SHA1:
        return BCRYPT_SHA1_ALGORITHM;
    case Hash::SHA256:
        break;
    }
    return BCRYPT_SHA256_ALGORITHM;
}

class Provider {
  public:
    Provider(Hash hash, bool keyed) {
        if (BCryptOpenAlgorithmProvider(&handle_, algorithm_of(hash), nullptr,
                                        keyed ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0) != 0)
            handle_ = nullptr;
    }
    ~Provider() {
        if (handle_ != nullptr)
            BCryptCloseAlgorithmProvider(handle_, 0);
    }
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;
    BCRYPT_ALG_HANDLE get() const { return handle_; }

    DWORD length() const {
        DWORD size = 0;
        ULONG got = 0;
        if (handle_ == nullptr ||
            BCryptGetProperty(handle_, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&size),
                              sizeof size, &got, 0) != 0)
            return 0;
        return size;
    }

  private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

PUCHAR bytes(std::string_view s) {
    return reinterpret_cast<PUCHAR>(const_cast<char*>(s.data()));
}

// The digest of data, keyed (HMAC) when key is given.
std::string run_hash(Hash hash, const std::string_view* key, std::string_view data) {
    Provider provider(hash, key != nullptr);
    DWORD size = provider.length();
    if (size == 0)
        return {};
    BCRYPT_HASH_HANDLE h = nullptr;
    if (BCryptCreateHash(provider.get(), &h, nullptr, 0, key != nullptr ? bytes(*key) : nullptr,
                         key != nullptr ? static_cast<ULONG>(key->size()) : 0, 0) != 0)
        return {};
    std::string out(size, '\0');
    bool ok = BCryptHashData(h, bytes(data), static_cast<ULONG>(data.size()), 0) == 0 &&
              BCryptFinishHash(h, reinterpret_cast<PUCHAR>(out.data()), size, 0) == 0;
    BCryptDestroyHash(h);
    return ok ? out : std::string();
}

} // namespace

std::string digest(Hash hash, std::string_view data) {
    return run_hash(hash, nullptr, data);
}

std::string hmac(Hash hash, std::string_view key, std::string_view data) {
    return run_hash(hash, &key, data);
}

std::string pbkdf2(Hash hash, std::string_view password, std::string_view salt, int iterations) {
    Provider provider(hash, true);
    DWORD size = provider.length();
    if (size == 0 || iterations < 1)
        return {};
    std::string out(size, '\0');
    if (BCryptDeriveKeyPBKDF2(provider.get(), bytes(password), static_cast<ULONG>(password.size()),
                              bytes(salt), static_cast<ULONG>(salt.size()),
                              static_cast<ULONGLONG>(iterations),
                              reinterpret_cast<PUCHAR>(out.data()), size, 0) != 0)
        return {};
    return out;
}

std::string hex(std::string_view data) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : data) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

bool random_bytes(std::size_t size, std::string& out) {
    out.assign(size, '\0');
    return BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(size),
                           BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

std::string sha256(std::string_view data) {
    return digest(Hash::SHA256, data);
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
    return hmac(Hash::SHA256, key, data);
}

void wipe(std::string& secret) {
    secret.resize(secret.capacity());
    wipe_secret(secret.data(), secret.size());
    secret.clear();
}

} // namespace qsasl
