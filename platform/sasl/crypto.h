// The digests the mechanisms are made of (inside the SASL library only).
#pragma once

#include <string>
#include <string_view>

#include "platform/sasl/sasl.h"

namespace qsasl {

enum class Hash { MD5, SHA1, SHA256 };

// Empty on failure.
std::string digest(Hash hash, std::string_view data);
std::string hmac(Hash hash, std::string_view key, std::string_view data);
std::string pbkdf2(Hash hash, std::string_view password, std::string_view salt, int iterations);
std::string hex(std::string_view data);

// Compares in a time that does not depend on where the two differ (a
// signature check must not tell how much of it was right).
inline bool same_bytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff = static_cast<unsigned char>(diff | (a[i] ^ b[i]));
    return diff == 0;
}

} // namespace qsasl
