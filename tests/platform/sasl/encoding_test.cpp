// Base64 both ways (RFC 4648 section 10) and the PKCE challenge (RFC 7636
// appendix B).
#include <gtest/gtest.h>

#include "platform/sasl/sasl.h"

using namespace qsasl;

TEST(Base64, Rfc4648VectorsBothWays) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64_encode(plain), encoded);
        std::string back;
        ASSERT_TRUE(base64_decode(encoded, back)) << encoded;
        EXPECT_EQ(back, plain);
    }
    // Covers each byte value, zero included; 256 is one more than a multiple of 3, so the encoded
    // text also ends in padding.
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    std::string back;
    ASSERT_TRUE(base64_decode(base64_encode(all), back));
    EXPECT_EQ(back, all);
}

TEST(Base64, MalformedTextRefused) {
    // Covers missing or excess padding, data after padding, padding in front, and characters
    // outside the alphabet, a space among them.
    for (const char* bad : {"Zg=", "Zg", "Z===", "Zm9v!A==", "Zg==Zg==", "=Zg=", "Zm 9"}) {
        std::string out;
        EXPECT_FALSE(base64_decode(bad, out)) << bad;
    }
}

TEST(Pkce, Rfc7636ExampleAndFreshPairs) {
    EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    std::string v1, c1, v2, c2;
    ASSERT_TRUE(pkce_pair(v1, c1));
    ASSERT_TRUE(pkce_pair(v2, c2));
    // 32 bytes in base64url without padding: 256 bits at 6 a character need 43.
    EXPECT_EQ(v1.size(), 43u);
    EXPECT_EQ(c1, pkce_challenge(v1));
    EXPECT_NE(v1, v2);
    // The bits 111110 111111 1111(00) are the values 62, 63 and 60. The first two are where this
    // alphabet has - and _ in place of + and /, and the = at the end is left off.
    EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
}
