// Form and query encoding for the sign-in services' requests.
#include "platform/https/https.h"
#include <cctype>

namespace qhttps {

namespace {

// The mask keeps the low four bits, so encode_part can pass a whole byte and get its second digit.
char hex_digit(int v) {
    return "0123456789ABCDEF"[v & 15];
}

// Reads bytes as unsigned char because std::isalnum is undefined for negative values. A space
// becomes "%20", not "+".
std::string encode_part(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex_digit(c >> 4);
            out += hex_digit(c);
        }
    }
    return out;
}

} // namespace

// Even an empty field adds "=", so a non-empty out reliably means that a separator is due.
std::string form_encode(const Fields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty())
            out += '&';
        out += encode_part(name) + "=" + encode_part(value);
    }
    return out;
}

std::string with_query(const std::string& url, const Fields& fields) {
    return url + (url.find('?') == std::string::npos ? "?" : "&") + form_encode(fields);
}

} // namespace qhttps
