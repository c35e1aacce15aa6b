// The mechanisms by the names servers list them under.
#include <cctype>

#include "platform/sasl/sasl.h"

namespace qsasl {

namespace {

struct Named {
    Mech mech;
    const char* name;
};

// mech_name and parse_mech both search this table, so a mechanism without a row is named "?" and
// cannot be parsed.
constexpr Named kNames[] = {
    {Mech::PLAIN, "PLAIN"},
    {Mech::LOGIN, "LOGIN"},
    {Mech::CRAM_MD5, "CRAM-MD5"},
    {Mech::SCRAM_SHA_1, "SCRAM-SHA-1"},
    {Mech::SCRAM_SHA_256, "SCRAM-SHA-256"},
    {Mech::XOAUTH2, "XOAUTH2"},
    {Mech::OAUTHBEARER, "OAUTHBEARER"},
};

// Equal sizes are checked first, so a mere prefix does not match and b can be indexed by a's
// length. The casts matter because std::toupper is undefined for negative values.
bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

const char* mech_name(Mech mech) {
    for (const Named& n : kNames) {
        if (n.mech == mech)
            return n.name;
    }
    return "?";
}

// out is left as it was when no name matches.
bool parse_mech(std::string_view name, Mech& out) {
    for (const Named& n : kNames) {
        if (same_text(name, n.name)) {
            out = n.mech;
            return true;
        }
    }
    return false;
}

bool carries_token(Mech mech) {
    return mech == Mech::XOAUTH2 || mech == Mech::OAUTHBEARER;
}

} // namespace qsasl
