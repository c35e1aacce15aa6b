// The rotor machine of the account file.  The context is keyed from the crypt
// digest of the key; one and the same transformation enciphers and deciphers
// because the reflector is an involution without fixed points.
#include "config/account_cipher.h"

#include <cstring>

#include "config/account_key.h"
#include "config/des_crypt.h"

namespace {

// The count is even (125 - 32 + 1 = 94), which lets the reflector pair off every character.
constexpr int kAlphabet = 94; // characters 32 (blank) to 125 ("}")
constexpr int kFirstCode = 32;
constexpr int kLastCode = 125;

struct KeyGenerator {
    unsigned state;
    const char* digest;

    // The state carries over from call to call, so the order of draws is part of the key. With
    // state 100 and a digest character of 65 the new state is 565, and the draw is 565 % 94 = 1.
    int draw(int i) {
        state = (5 * state + static_cast<unsigned char>(digest[i % kDesDigestLength])) % 32768;
        return static_cast<int>(state % kAlphabet);
    }
};

void key_reflector(CIPHER_CONTEXT* ctx, KeyGenerator& gen) {
    uint8_t p[kAlphabet];
    for (int i = 0; i < kAlphabet; i++)
        p[i] = static_cast<uint8_t>(i);
    for (int i = 0; i < kAlphabet; i++) {
        int j = gen.draw(i);
        uint8_t t = p[i];
        p[i] = p[j];
        p[j] = t;
    }
    for (int i = 0; i < kAlphabet; i++)
        ctx->reflector[i] = static_cast<uint8_t>(i);
    // Neighbours in the shuffled list become partners: p[0] = 7 and p[1] = 40 give reflector[7] =
    // 40 and reflector[40] = 7. Since p is a permutation, no character is its own partner.
    for (int i = 0; i < kAlphabet; i += 2) {
        ctx->reflector[p[i]] = p[i + 1];
        ctx->reflector[p[i + 1]] = p[i];
    }
}

void key_rotors(CIPHER_CONTEXT* ctx, KeyGenerator& gen) {
    for (int k = 0; k < 4; k++) {
        uint8_t* rotor = ctx->rotors[k];
        for (int i = 0; i < kAlphabet; i++) {
            int j = gen.draw(i);
            uint8_t t = rotor[i];
            rotor[i] = rotor[j];
            rotor[j] = t;
        }
        // The inverse can be taken only after the shuffle of this rotor is complete.
        for (int i = 0; i < kAlphabet; i++)
            ctx->rotors_inverse[k][rotor[i]] = static_cast<uint8_t>(i);
    }
}

// Works like an odometer: the first rotor moves on each call, and the next one moves when its
// predecessor wraps from 93 to 0.
void turn_rotors(CIPHER_CONTEXT* ctx) {
    for (int k = 0; k < 4; k++) {
        if (++ctx->positions[k] < kAlphabet)
            return;
        ctx->positions[k] = 0;
    }
}

} // namespace

void cipher_key_with(CIPHER_CONTEXT* ctx, const char* key) {
    char key8[kAccountKeyLength + 1] = {};
    std::strncpy(key8, key, kAccountKeyLength);
    char digest[kDesDigestLength + 1];
    des_crypt_digest(key8, key8, digest);

    std::memset(ctx, 0, sizeof *ctx);
    for (int k = 0; k < 4; k++) {
        for (int i = 0; i < kAlphabet; i++)
            ctx->rotors[k][i] = static_cast<uint8_t>(i);
    }
    // The digest is mixed into the state first, then the reflector and then the rotors draw from
    // it. Another order would yield a different machine and make existing files unreadable.
    KeyGenerator gen{kCipherGeneratorStart, digest};
    for (int i = 0; i < kDesDigestLength; i++)
        gen.state = (gen.state * static_cast<unsigned char>(digest[i]) + i) % 32768;
    key_reflector(ctx, gen);
    key_rotors(ctx, gen);
}

void cipher_key(CIPHER_CONTEXT* ctx) {
    char key[kAccountKeyLength + 1];
    load_account_key(key); // falls back to the default; readers check the key first
    cipher_key_with(ctx, key);
}

// Rotor positions persist between calls while r restarts, so deciphering needs a freshly keyed
// context and the same lines in the same order. Characters outside 32..125 stay as they are and
// turn nothing; results stay within the range, so both directions skip the same ones.
void cipher_line(CIPHER_CONTEXT* ctx, char* text) {
    int r = 0;
    for (char* c = text; *c != '\0'; c++) {
        int code = static_cast<unsigned char>(*c);
        if (code < kFirstCode || code > kLastCode)
            continue;
        int x = code - kFirstCode;
        for (int k = 0; k < 4; k++)
            x = ctx->rotors[k][(x + ctx->positions[k]) % kAlphabet];
        // Shifting by r before and back after keeps the step its own inverse. With r = 10 and
        // reflector[6] = 3, 90 becomes 87, and 87 becomes 90 again.
        x = (ctx->reflector[(x + r) % kAlphabet] - r + kAlphabet) % kAlphabet;
        for (int k = 3; k >= 0; k--)
            x = (ctx->rotors_inverse[k][x] + kAlphabet - ctx->positions[k]) % kAlphabet;
        // The way back through the rotors needs the positions used on the way in, so they turn
        // only afterwards.
        turn_rotors(ctx);
        if (++r == kAlphabet)
            r = 0;
        *c = static_cast<char>(x + kFirstCode);
    }
}
