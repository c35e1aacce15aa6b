// Hashes, HMAC, PBKDF2 and random bytes on the system's cryptography (CNG).
#include "platform/sasl/crypto.h"

#include <windows.h>

#include <bcrypt.h>

namespace qsasl {

namespace {

// Maps the enum to CNG's algorithm name, with or without a key.
LPCWSTR algorithm_of(Hash hash) {
    switch (hash) {
    case Hash::MD5:
        return BCRYPT_MD5_ALGORITHM;
    case Hash::SHA1:
        return BCRYPT_SHA1_ALGORITHM;
    case Hash::SHA256:
        return BCRYPT_SHA256_ALGORITHM;
    }
    // Reached only by a value outside the three cases, so that each path returns a name.
    return BCRYPT_SHA256_ALGORITHM;
}

// One algorithm provider for the length of a call.
class Provider {
  public:
    // keyed opens the provider in HMAC mode, which hmac and pbkdf2 both need. A failed open leaves
    // the handle null; hash_length() then gives 0, so callers test the length alone.
    Provider(Hash hash, bool keyed) {
        if (BCryptOpenAlgorithmProvider(&handle_, algorithm_of(hash), nullptr,
                                        keyed ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0) != 0)
            handle_ = nullptr;
    }
    ~Provider() {
        if (handle_ != nullptr)
            BCryptCloseAlgorithmProvider(handle_, 0);
    }
    // The handle has one owner; a copy would close it a second time.
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;
    BCRYPT_ALG_HANDLE get() const { return handle_; }
    // Digest size in bytes: 16 for MD5, 20 for SHA-1, 32 for SHA-256; 0 after a failed open or
    // query.
    ULONG hash_length() const {
        DWORD length = 0;
        ULONG got = 0;
        if (handle_ == nullptr ||
            BCryptGetProperty(handle_, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length),
                              sizeof length, &got, 0) != 0)
            return 0;
        return length;
    }

  private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// CNG declares its input buffers non-const although it only reads them.
PUCHAR bytes(std::string_view s) {
    return reinterpret_cast<PUCHAR>(const_cast<char*>(s.data()));
}

// Returns raw digest bytes, not hex. An empty string means failure, since no digest has length 0.
std::string keyed_hash(Hash hash, bool keyed, std::string_view key, std::string_view data) {
    Provider provider(hash, keyed);
    ULONG length = provider.hash_length();
    if (length == 0)
        return {};
    BCRYPT_HASH_HANDLE h = nullptr;
    // With a null object buffer of size 0, CNG allocates the hash object itself and
    // BCryptDestroyHash frees it.
    if (BCryptCreateHash(provider.get(), &h, nullptr, 0, keyed ? bytes(key) : nullptr,
                         keyed ? static_cast<ULONG>(key.size()) : 0, 0) != 0)
        return {};
    std::string out(length, '\0');
    bool ok = BCryptHashData(h, bytes(data), static_cast<ULONG>(data.size()), 0) == 0 &&
              BCryptFinishHash(h, reinterpret_cast<PUCHAR>(out.data()), length, 0) == 0;
    BCryptDestroyHash(h);
    if (!ok) {
        wipe(out);
        return {};
    }
    return out;
}

} // namespace

std::string digest(Hash hash, std::string_view data) {
    return keyed_hash(hash, false, {}, data);
}

std::string hmac(Hash hash, std::string_view key, std::string_view data) {
    return keyed_hash(hash, true, key, data);
}

std::string pbkdf2(Hash hash, std::string_view password, std::string_view salt, int iterations) {
    Provider provider(hash, true);
    ULONG length = provider.hash_length();
    // Checked before the cast below, which would turn -1 into an enormous unsigned count.
    if (length == 0 || iterations < 1)
        return {};
    std::string out(length, '\0');
    if (BCryptDeriveKeyPBKDF2(provider.get(), bytes(password), static_cast<ULONG>(password.size()),
                              bytes(salt), static_cast<ULONG>(salt.size()),
                              static_cast<ULONGLONG>(iterations),
                              reinterpret_cast<PUCHAR>(out.data()), length, 0) != 0) {
        wipe(out);
        return {};
    }
    return out;
}

// On false, out still holds size bytes, so callers must test the result and not the length.
bool random_bytes(std::size_t size, std::string& out) {
    out.assign(size, '\0');
    return BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(size),
                           BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

void wipe(std::string& secret) {
    // Growing to capacity() does not reallocate, so this also overwrites bytes that an earlier,
    // longer value left behind the current end.
    secret.resize(secret.capacity());
    SecureZeroMemory(secret.data(), secret.size());
    secret.clear();
}

} // namespace qsasl
