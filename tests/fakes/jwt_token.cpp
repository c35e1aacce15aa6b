/*
 * Builds HS256-signed tokens out of plain strings, reads the signing key from a key directory and
 * supplies the clock for the tokens' times.
 */
#include "tests/fakes/jwt_token.h"

#include <chrono>
#include <fstream>
#include <iterator>

#include "platform/sasl/sasl.h"

std::string make_jwt(const std::string& key_base64, const JwtClaims& c) {
    std::string key;
    qsasl::base64_decode(key_base64, key);
    std::string header = "{\"alg\":\"HS256\",\"typ\":\"JWT\",\"kid\":\"" + c.kid + "\"}";
    // The issue time lies five seconds back, so a checker whose clock runs slightly behind does
    // not see a token from the future.
    std::string payload = "{\"sub\":\"" + c.sub + "\",\"exp\":" + std::to_string(c.exp) +
                          ",\"iat\":" + std::to_string(unix_now() - 5) + ",\"iss\":\"" + c.iss +
                          "\",\"azp\":\"" + c.azp + "\"}";
    std::string input = qsasl::base64url_encode(header) + "." + qsasl::base64url_encode(payload);
    // The signature covers the encoded text, dot included, not the raw JSON.
    return input + "." + qsasl::base64url_encode(qsasl::hmac_sha256(key, input));
}

std::string dovecot_token_key(const std::string& dir) {
    std::ifstream in(dir + "/keys/quorbind-test/HS256/test-kid");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
