// Every mechanism over arbitrary server challenges: the input is split at its
// first NUL bytes into up to four challenges.  Whatever a server sends, the
// exchange answers or gives up with a reason, and SCRAM never counts the
// server as proven without the signature only the password can make.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sasl/sasl.h"

namespace {

// The RFC 5802 server signature is the only one that proves SHA-1's exchange:
// its octets, however the server spelled them in base64 (the padding bits of
// the last character are not part of the value), as the first "v" attribute
// of the message wherever it stands among the others (an empty one before it
// changes nothing of what only the password can make).
bool is_the_rfc_signature(const std::string& server_final) {
    std::size_t at = 0;
    while (server_final.compare(at, 2, "v=") != 0) {
        at = server_final.find(',', at);
        if (at == std::string::npos)
            return false;
        at++;
    }
    std::size_t end = server_final.find(',', at);
    std::string value = server_final.substr(at + 2, end == std::string::npos ? end : end - at - 2);
    std::string got, want;
    return qsasl::base64_decode(value, got) &&
           qsasl::base64_decode("rmF9pqV8S7suAoZWja4dJRkFsKQ=", want) && got == want;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> challenges;
    std::size_t pos = 0;
    while (challenges.size() < 4) {
        std::size_t end = input.find('\0', pos);
        challenges.push_back(input.substr(pos, end == std::string::npos ? end : end - pos));
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    using qsasl::Mech;
    for (Mech mech : {Mech::PLAIN, Mech::LOGIN, Mech::CRAM_MD5, Mech::SCRAM_SHA_1,
                      Mech::SCRAM_SHA_256, Mech::XOAUTH2, Mech::OAUTHBEARER}) {
        auto ex = qsasl::start_exchange(mech, qsasl::Login{"user", "pencil", "host", 110},
                                        "fyko+d2lbbFgONRv9qkxdawL");
        std::string out;
        ex->initial_response(out);
        for (const std::string& c : challenges) {
            if (!ex->respond(c, out)) {
                if (ex->failure().empty())
                    std::abort(); // a refusal always says why
                break;
            }
        }
        bool scram = mech == Mech::SCRAM_SHA_1 || mech == Mech::SCRAM_SHA_256;
        // Any other input that "proves" the server is a fault.
        if (scram && ex->server_proven() &&
            (mech != Mech::SCRAM_SHA_1 || challenges.size() < 2 ||
             !is_the_rfc_signature(challenges[1])))
            std::abort();
    }
    return 0;
}
