// Base64 (RFC 4648) in its padded and its unpadded URL-safe form.
#include "platform/sasl/sasl.h"

namespace qsasl {

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Packs three octets into 24 bits and cuts them into four 6-bit indexes into alphabet. One or two
// octets left over give two or three characters: "Ma" becomes "TWE=", or "TWE" without padding.
std::string encode(std::string_view data, const char* alphabet, bool pad) {
    std::string out;
    // Rounds up to whole groups: 4 octets reserve 8 characters.
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 because size() - 2 would wrap around for inputs shorter than two octets.
    for (; i + 2 < data.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(data[i]) << 16 |
                     static_cast<unsigned char>(data[i + 1]) << 8 |
                     static_cast<unsigned char>(data[i + 2]);
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += alphabet[v & 63];
    }
    std::size_t rest = data.size() - i;
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(data[i]) << 16;
        if (rest == 2)
            v |= static_cast<unsigned char>(data[i + 1]) << 8;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        if (rest == 2)
            out += alphabet[v >> 6 & 63];
        if (pad)
            out.append(rest == 2 ? 1 : 2, '=');
    }
    return out;
}

// Knows the standard alphabet only: '-' and '_' give -1, and so does '=', which base64_decode
// handles before calling this.
int value_of(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::string base64_encode(std::string_view data) {
    return encode(data, kStandard, true);
}

std::string base64url_encode(std::string_view data) {
    return encode(data, kUrl, false);
}

// Empty text decodes to an empty string and succeeds. On false, out may hold the groups decoded so
// far, so use it only after true.
bool base64_decode(std::string_view text, std::string& out) {
    out.clear();
    if (text.size() % 4 != 0)
        return false;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int pads = 0;
        unsigned v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            char c = text[i + k];
            // Padding counts only in the last two places of the final group; elsewhere '=' falls
            // through to value_of and is refused.
            if (c == '=' && last && k >= 2) {
                ++pads;
                v <<= 6;
                continue;
            }
            int d = value_of(c);
            // A digit after padding is refused as well, as in "QQ=A".
            if (d < 0 || pads > 0)
                return false;
            v = v << 6 | static_cast<unsigned>(d);
        }
        // Each pad takes one octet off the group: "TWE=" has one pad and yields two octets.
        out += static_cast<char>(v >> 16 & 255);
        if (pads < 2)
            out += static_cast<char>(v >> 8 & 255);
        if (pads < 1)
            out += static_cast<char>(v & 255);
    }
    return true;
}

} // namespace qsasl
