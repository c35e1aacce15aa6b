// The traditional DES-based Unix password digest, computed by the module itself
// so that salt characters outside the usual salt alphabet are accepted (the
// account key supplies its own salt).
#pragma once

// Length of a digest: two salt characters and eleven digest characters.
constexpr int kDesDigestLength = 13;

// Computes the digest of key (only its first 8 characters count) with the salt
// salt[0], salt[1] into out (kDesDigestLength + 1 bytes, NUL-terminated).
// A salt character may be any byte, including NUL.
void des_crypt_digest(const char* key, const char salt[2], char out[kDesDigestLength + 1]);
