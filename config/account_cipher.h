// The account file's cipher: a rotor machine over the characters 32..125,
// keyed from the account key through the traditional DES-based crypt digest.
#pragma once

#include <cstdint>

struct CIPHER_CONTEXT {
    uint8_t rotors[4][94];
    uint8_t rotors_inverse[4][94];
    uint8_t reflector[94];
    int positions[4];
};

// Keys ctx from the module's account key (see account_key.h).
void cipher_key(CIPHER_CONTEXT* ctx);
// Keys ctx from an explicit key text (only its first 8 characters count).
void cipher_key_with(CIPHER_CONTEXT* ctx, const char* key);
// Enciphers or deciphers text in place.
void cipher_line(CIPHER_CONTEXT* ctx, char* text);
