// The crypto helpers that are the same whatever library does the work.
#include "platform/sasl/crypto.h"

namespace qsasl {

std::string hex(std::string_view data) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : data) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

std::string sha256(std::string_view data) {
    return digest(Hash::SHA256, data);
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
    return hmac(Hash::SHA256, key, data);
}

} // namespace qsasl
