// A bit-per-byte DES, as slow and as plain as the classic implementation: the
// digest runs once per opened account file, so clarity wins over speed.
#include "config/des_crypt.h"

#include <cstring>

namespace {

// Entries count bits from 1 at the highest bit, so each use subtracts 1: the first entry, 58,
// takes block[57].
const unsigned char kInitialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
    14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
    27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};

// Undoes kInitialPermutation: that table puts bit 58 first, and here entry 58 is 1, which sends
// the first bit back there.
const unsigned char kFinalPermutation[64] = {
    40, 8,  48, 16, 56, 24, 64, 32, 39, 7,  47, 15, 55, 23, 63, 31, 38, 6,  46, 14, 54, 22,
    62, 30, 37, 5,  45, 13, 53, 21, 61, 29, 36, 4,  44, 12, 52, 20, 60, 28, 35, 3,  43, 11,
    51, 19, 59, 27, 34, 2,  42, 10, 50, 18, 58, 26, 33, 1,  41, 9,  49, 17, 57, 25};

// The two key halves leave out positions 8, 16 and so on up to 64. Those are the parity places,
// which des_crypt_digest leaves at zero.
const unsigned char kPermutedChoice1C[28] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50,
                                             42, 34, 26, 18, 10, 2,  59, 51, 43, 35,
                                             27, 19, 11, 3,  60, 52, 44, 36};
const unsigned char kPermutedChoice1D[28] = {63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                             14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// The sixteen shifts add up to 28, a full turn of a 28-bit half.
const unsigned char kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

const unsigned char kPermutedChoice2C[24] = {14, 17, 11, 24, 1,  5, 3,  28, 15, 6,  21, 10,
                                             23, 19, 12, 4,  26, 8, 16, 7,  27, 20, 13, 2};
// These entries number the second half 29 to 56, hence the extra 28 that key_schedule subtracts.
const unsigned char kPermutedChoice2D[24] = {41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                                             44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// Widens 32 bits to 48 by using the bits at the edge of each group of four twice. This is the
// unsalted table; apply_salt works on a copy.
const unsigned char kExpansion[48] = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11, 12, 13, 12, 13, 14, 15, 16, 17,
    16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

// Each box is four rows of 16 values, stored one after the other and indexed as row * 16 + col.
const unsigned char kSBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

const unsigned char kRoundPermutation[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23,
                                             26, 5, 18, 31, 10, 2,  8,  24, 14, 32, 27,
                                             3,  9, 19, 13, 30, 6,  22, 11, 4,  25};

// One bit per byte throughout, bit 0 of a block being its highest bit.
struct DesState {
    // Both tables are filled once per digest and only read by the rounds.
    unsigned char subkeys[16][48];
    unsigned char expansion[48];
};

// Derives the sixteen round keys from the key bits. The rotations build on each other, so c and d
// must pass through the rounds in ascending order.
void key_schedule(DesState& st, const unsigned char key_block[64]) {
    unsigned char c[28], d[28];
    for (int i = 0; i < 28; i++) {
        c[i] = key_block[kPermutedChoice1C[i] - 1];
        d[i] = key_block[kPermutedChoice1D[i] - 1];
    }
    for (int round = 0; round < 16; round++) {
        for (int k = 0; k < kShifts[round]; k++) {
            unsigned char c0 = c[0], d0 = d[0];
            // Rotates left by one: 27 entries move down and the saved first entry goes to the end.
            // The ranges overlap, which memmove allows and memcpy does not.
            std::memmove(c, c + 1, 27);
            std::memmove(d, d + 1, 27);
            c[27] = c0;
            d[27] = d0;
        }
        for (int i = 0; i < 24; i++) {
            st.subkeys[round][i] = c[kPermutedChoice2C[i] - 1];
            st.subkeys[round][i + 24] = d[kPermutedChoice2D[i] - 28 - 1];
        }
    }
}

// Each set bit of a salt character exchanges a pair of expansion entries, which
// is what makes the digest differ from plain DES.
void apply_salt(DesState& st, const char salt[2]) {
    // Starting from the plain table keeps the exchanges of an earlier salt out of this one.
    std::memcpy(st.expansion, kExpansion, sizeof st.expansion);
    for (int i = 0; i < 2; i++) {
        // Maps './0-9A-Za-z' to 0 to 63 by closing the gaps in ASCII, the upper gap first. 'a' is
        // 97, becomes 91, then 84, and less '.' (46) gives 38.
        int c = static_cast<unsigned char>(salt[i]);
        if (c > 'Z')
            c -= 6;
        if (c > '9')
            c -= 7;
        c -= '.';
        // Bytes outside the usual alphabet can fall below 0 or above 63, and the mask folds them
        // into six bits: NUL gives -46, which becomes 18.
        unsigned bits = static_cast<unsigned>(c) & 0x3f;
        for (int j = 0; j < 6; j++) {
            // The first character can exchange entries 0 to 5 with 24 to 29, the second 6 to 11
            // with 30 to 35. The other entries stay as in kExpansion.
            if (bits & (1u << j)) {
                unsigned char t = st.expansion[6 * i + j];
                st.expansion[6 * i + j] = st.expansion[6 * i + j + 24];
                st.expansion[6 * i + j + 24] = t;
            }
        }
    }
}

// The round function: expands the right half through the salted table, mixes in the round key, and
// brings the 48 bits back to 32 through the S-boxes and the round permutation.
void feistel(const DesState& st, int round, const unsigned char right[32], unsigned char out[32]) {
    unsigned char mixed[48];
    for (int i = 0; i < 48; i++)
        mixed[i] = right[st.expansion[i] - 1] ^ st.subkeys[round][i];
    unsigned char sboxed[32];
    for (int box = 0; box < 8; box++) {
        const unsigned char* b = mixed + 6 * box;
        // The outer two of the six bits choose the row, the inner four the column. Bits 101101
        // give row 3 and column 6, so index 54.
        int row = (b[0] << 1) | b[5];
        int col = (b[1] << 3) | (b[2] << 2) | (b[3] << 1) | b[4];
        int v = kSBoxes[box][row * 16 + col];
        // The four-bit value is spread highest bit first, matching the bit order of the blocks.
        for (int k = 0; k < 4; k++)
            sboxed[4 * box + k] = (v >> (3 - k)) & 1;
    }
    for (int i = 0; i < 32; i++)
        out[i] = sboxed[kRoundPermutation[i] - 1];
}

// Encrypts block in place with the sixteen subkeys in order. It touches exactly 64 entries, which
// des_crypt_digest relies on for its longer buffer.
void encrypt_block(const DesState& st, unsigned char block[64]) {
    unsigned char lr[64];
    for (int i = 0; i < 64; i++)
        lr[i] = block[kInitialPermutation[i] - 1];
    unsigned char* left = lr;
    unsigned char* right = lr + 32;
    for (int round = 0; round < 16; round++) {
        unsigned char f[32];
        feistel(st, round, right, f);
        // The new right half is built aside because the old one must still move to the left.
        // Copying right over left has to come before right is overwritten.
        unsigned char next_right[32];
        for (int i = 0; i < 32; i++)
            next_right[i] = left[i] ^ f[i];
        std::memcpy(left, right, 32);
        std::memcpy(right, next_right, 32);
    }
    // The halves leave the last round exchanged.
    unsigned char preout[64];
    std::memcpy(preout, right, 32);
    std::memcpy(preout + 32, left, 32);
    for (int i = 0; i < 64; i++)
        block[i] = preout[kFinalPermutation[i] - 1];
}

// The inverse of the mapping in apply_salt, for v from 0 to 63. The second test looks at the value
// already moved by the first: 38 becomes 84, then 91, then 97, which is 'a'.
char digest_char(int v) {
    int c = v + '.';
    if (c > '9')
        c += 7;
    if (c > 'Z')
        c += 6;
    return static_cast<char>(c);
}

} // namespace

// Turns the key into the DES key and encrypts a zero block with it repeatedly, so the key itself
// is never the data being encrypted.
void des_crypt_digest(const char* key, const char salt[2], char out[kDesDigestLength + 1]) {
    unsigned char key_block[64] = {};
    // A shorter key stops at its NUL and leaves the remaining bits zero.
    for (int n = 0; n < 8 && key[n] != '\0'; n++) {
        int c = static_cast<unsigned char>(key[n]);
        // Only the low seven bits of a character count, highest first: 'A' (65) gives 1000001, and
        // the eighth place stays 0.
        for (int j = 0; j < 7; j++)
            key_block[8 * n + j] = (c >> (6 - j)) & 1;
    }
    DesState st;
    key_schedule(st, key_block);
    apply_salt(st, salt);

    // The 64 bits are read out in eleven groups of six, which takes 66 entries. The last two stay
    // zero, so the final character carries only four bits of the digest.
    unsigned char block[66] = {};
    // Each pass encrypts the result of the one before; the classic digest uses 25 passes, and
    // another count would give different digests.
    for (int i = 0; i < 25; i++)
        encrypt_block(st, block);

    // The salt is copied as it came, not in its six-bit form. With a NUL in it, out must be
    // compared by length and not as a C string.
    out[0] = salt[0];
    out[1] = salt[1];
    for (int g = 0; g < 11; g++) {
        int v = 0;
        for (int k = 0; k < 6; k++)
            v = (v << 1) | block[6 * g + k];
        out[2 + g] = digest_char(v);
    }
    out[kDesDigestLength] = '\0';
}
