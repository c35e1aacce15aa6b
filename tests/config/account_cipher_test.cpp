/*
 * Checks a DES password digest against the system's crypt(), and a rotor cipher against its own
 * algebraic rules. The cipher tests key a CIPHER_CONTEXT, look at its wheel tables directly, then
 * run text through cipher_line(), which changes both the text and the rotor positions held in the
 * context. That state carries over from line to line, so lines must be deciphered in the order in
 * which they were enciphered, with a context keyed the same way.
 */
#include <crypt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config/account_cipher.h"
#include "config/account_key.h"
#include "config/des_crypt.h"

namespace {

// The salt goes in as two bare characters with no terminator, and the result is built from an
// explicit length, so a NUL salt character survives in the returned string instead of ending it.
std::string digest(const std::string& key, const char salt0, const char salt1) {
    const char salt[2] = {salt0, salt1};
    char out[kDesDigestLength + 1];
    des_crypt_digest(key.c_str(), salt, out);
    return std::string(out, kDesDigestLength);
}

TEST(DesDigest, MatchesSystemCryptForOrdinarySalts) {
    // Traditional DES crypt() looks at no more than eight key characters, so "abcdefgh" and
    // "abcdefghXYZ" test the cut; the empty key is the other extreme.
    const char* keys[] = {"", "a", "password", "Qd7%mZ2k", "abcdefgh", "abcdefghXYZ", "~}|{ !\"#"};
    const char* salts[] = {"..", "./", "ab", "Zz", "9.", "zz", "A0", "/."};
    for (const char* key : keys) {
        for (const char* salt : salts) {
            const char* expected = crypt(key, salt);
            ASSERT_NE(expected, nullptr) << key << " " << salt;
            EXPECT_EQ(digest(key, salt[0], salt[1]), std::string(expected))
                << "key '" << key << "' salt " << salt;
        }
    }
}

// A salt character outside ". / 0-9 A-Z a-z" reduces to six bits exactly as the
// classic code reduces it (minus 6 above "Z", minus 7 above "9", minus "."), so
// its digest equals the system's digest for the alphabet character with the same
// six bits; worked out by hand:
//   '!' 33 -> 33-46 = -13 -> 51 -> 'n'      ' ' 32 -> -14 -> 50 -> 'm'
//   NUL  0 ->  -46        -> 18 -> 'G'      '~' 126 -> 120 -> 113 -> 67 -> 3 -> '1'
//   '{' 123 -> 117 -> 110 -> 64 -> 0 -> '.' '$' 36 -> -10 -> 54 -> 'q'
TEST(DesDigest, AcceptsSaltCharactersOutsideTheSaltAlphabet) {
    struct Case {
        char odd;
        char same_bits;
    } cases[] = {{'!', 'n'}, {' ', 'm'}, {'\0', 'G'}, {'~', '1'}, {'{', '.'}, {'$', 'q'}};
    for (const Case& c : cases) {
        for (const char* key : {"secret", "Qd7%mZ2k"}) {
            std::string odd_first = digest(key, c.odd, 'x');
            std::string odd_second = digest(key, 'x', c.odd);
            const char ref1[3] = {c.same_bits, 'x', '\0'};
            const char ref2[3] = {'x', c.same_bits, '\0'};
            // crypt() returns a pointer to storage that the next call may overwrite, so the first
            // result is copied into a string before the second call.
            std::string want1 = crypt(key, ref1);
            std::string want2 = crypt(key, ref2);
            EXPECT_EQ(odd_first[0], c.odd);
            // The digest begins with its own salt characters, so the odd one is left out of the
            // comparison: from index 1 when it comes first, from index 2 when it comes second.
            EXPECT_EQ(odd_first.substr(1), want1.substr(1)) << "salt char " << int(c.odd);
            EXPECT_EQ(odd_second[1], c.odd);
            EXPECT_EQ(odd_second.substr(2), want2.substr(2)) << "salt char " << int(c.odd);
        }
    }
}

TEST(CipherKey, BuildsPermutationsAndAFixedPointFreeReflector) {
    for (const char* key : {kDefaultAccountKey, "!!!!!!!!", "        ", "}}}}}}}}", "ab"}) {
        CIPHER_CONTEXT ctx;
        cipher_key_with(&ctx, key);
        for (int i = 0; i < 94; i++) {
            // The bound is asserted before the value serves as an index. A reflector that pairs i
            // with some other j, and j with i, is what lets one routine both encipher and
            // decipher.
            ASSERT_LT(ctx.reflector[i], 94);
            EXPECT_NE(ctx.reflector[i], i) << key;
            EXPECT_EQ(ctx.reflector[ctx.reflector[i]], i) << key;
        }
        for (int k = 0; k < 4; k++) {
            std::vector<bool> seen(94, false);
            for (int i = 0; i < 94; i++) {
                ASSERT_LT(ctx.rotors[k][i], 94);
                seen[ctx.rotors[k][i]] = true;
                EXPECT_EQ(ctx.rotors_inverse[k][ctx.rotors[k][i]], i);
            }
            // 94 values below 94 that mark all 94 slots contain no duplicate, so the wheel is a
            // permutation.
            EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 94) << key << " rotor " << k;
            EXPECT_EQ(ctx.positions[k], 0);
        }
    }
}

bool same_machine(const CIPHER_CONTEXT& a, const CIPHER_CONTEXT& b) {
    return std::memcmp(a.rotors, b.rotors, sizeof a.rotors) == 0 &&
           std::memcmp(a.rotors_inverse, b.rotors_inverse, sizeof a.rotors_inverse) == 0 &&
           std::memcmp(a.reflector, b.reflector, sizeof a.reflector) == 0 &&
           std::memcmp(a.positions, b.positions, sizeof a.positions) == 0;
}

TEST(CipherKey, DifferentKeysGiveDifferentMachinesAndOnlyEightCharactersCount) {
    CIPHER_CONTEXT a, b, c;
    cipher_key_with(&a, "Qd7%mZ2k");
    cipher_key_with(&b, "Qd7%mZ2j");
    cipher_key_with(&c, "Qd7%mZ2kEXTRA");
    EXPECT_FALSE(same_machine(a, b));
    EXPECT_TRUE(same_machine(a, c));
}

// Counts the characters that turn the rotors: the 94 codes from 32 to 125. Other bytes pass
// through unchanged and cause no step.
int in_range_count(const std::string& s) {
    int n = 0;
    for (unsigned char ch : s)
        n += (ch >= 32 && ch <= 125);
    return n;
}

// Rotor positions as one number in base 94, position 0 the lowest digit.
long long odometer(const CIPHER_CONTEXT& ctx) {
    // Positions {7, 0, 1, 0} give 1 * 94 * 94 + 7 = 8843, which is where the run of 8843 'A'
    // characters below leaves the machine.
    long long v = 0;
    for (int k = 3; k >= 0; k--)
        v = v * 94 + ctx.positions[k];
    return v;
}

// Each case is a sequence of lines enciphered in turn with one context and
// deciphered in turn with another keyed the same way.
TEST(CipherLine, EdgeCasesOfOneSequenceOfLines) {
    std::string all_chars;
    for (int c = 32; c <= 125; c++)
        all_chars.push_back(static_cast<char>(c));
    const std::vector<std::vector<std::string>> cases = {
        {"pop.example.com,alice,secret,-,-,110"},
        {""},
        {"\t\t~~\t~"},
        {"same line", "same line"},
        {all_chars, all_chars, all_chars},
        {"tab\tinside ~tilde~ and \x80\xff high bytes\r"},
        {std::string(94 * 94 + 7, 'A'), "after the second rotor turned"},
        {"", "x", "\t", "yy"},
    };
    for (const auto& lines : cases) {
        CIPHER_CONTEXT enc, dec;
        cipher_key_with(&enc, kDefaultAccountKey);
        cipher_key_with(&dec, kDefaultAccountKey);
        long long steps = 0;
        for (const std::string& plain : lines) {
            std::string text = plain;
            cipher_line(&enc, text.data());
            ASSERT_EQ(text.size(), plain.size());
            for (size_t i = 0; i < plain.size(); i++) {
                unsigned char p = plain[i], c = text[i];
                if (p < 32 || p > 125) {
                    EXPECT_EQ(c, p) << "out-of-range character moved at " << i;
                } else {
                    EXPECT_GE(c, 32);
                    EXPECT_LE(c, 125);
                    EXPECT_NE(c, p) << "character enciphered to itself at " << i;
                }
            }
            // The sum is kept across the lines of a case, as the context is not keyed again
            // between them; the modulus is the number of steps after which all four wheels are
            // back at zero.
            steps += in_range_count(plain);
            EXPECT_EQ(odometer(enc), steps % (94LL * 94 * 94 * 94));
            cipher_line(&dec, text.data());
            EXPECT_EQ(text, plain);
        }
    }
}

TEST(CipherLine, SecondOfTwoEqualLinesUsesTheTurnedRotors) {
    CIPHER_CONTEXT ctx, fresh;
    cipher_key_with(&ctx, kDefaultAccountKey);
    std::string first = "pop.example.com,bob,pw,-,-,110";
    std::string second = first;
    cipher_line(&ctx, first.data());
    cipher_line(&ctx, second.data());
    EXPECT_NE(first, second);

    // The second line equals what a fresh machine gives once its rotors are
    // turned on by one step per character of the first line.
    cipher_key_with(&fresh, kDefaultAccountKey);
    // 30 is the length of the first line, all of it in range. What the filler says does not
    // matter, since the rotors turn one step per character whichever character it is.
    std::string filler(30, 'z');
    cipher_line(&fresh, filler.data());
    std::string again = "pop.example.com,bob,pw,-,-,110";
    cipher_line(&fresh, again.data());
    EXPECT_EQ(again, second);
}

TEST(CipherLine, FirstLineIsTheSameForEveryFreshContextOfOneKey) {
    std::string a = "host,user,pw,-,-,995,-,8", b = a, c = a;
    CIPHER_CONTEXT x, y, z;
    cipher_key_with(&x, "Key1Key1");
    cipher_key_with(&y, "Key1Key1");
    cipher_key_with(&z, "Key2Key2");
    cipher_line(&x, a.data());
    cipher_line(&y, b.data());
    cipher_line(&z, c.data());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

} // namespace
