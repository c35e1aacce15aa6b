// Signed access tokens (JSON web tokens, HS256) as a sign-in service issues
// them and the private dovecot checks them itself.
#pragma once

#include <cstdint>
#include <string>

struct JwtClaims {
    std::string sub;                         // the mailbox user
    std::int64_t exp = 0;                    // seconds since the epoch
    std::string iss = "https://signin.test"; // the issuer dovecot trusts
    std::string azp = "quorbind-test";       // names the folder of the key
    std::string kid = "test-kid";
};

// key_base64 as the key file holds it.
std::string make_jwt(const std::string& key_base64, const JwtClaims& claims);
// The key of a private dovecot started in dir.
std::string dovecot_token_key(const std::string& dir);
std::int64_t unix_now();
