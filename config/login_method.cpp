/*
 * Maps a login method between its text and a MailboxLogin in both directions, without regard to
 * case. Text that is not one of the four fixed words is tried as a mechanism name, and
 * token-carrying mechanisms are folded into OAUTH2.
 */
#include "config/login_method.h"

#include <cctype>

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

bool parse_login_method(std::string_view text, MailboxLogin& out) {
    std::string name = lower(text);
    MailboxLogin login;
    if (name == "pass") {
        login.method = LoginMethod::PASS;
    } else if (name == "auto") {
        login.method = LoginMethod::AUTO;
    } else if (name == "apop") {
        login.method = LoginMethod::APOP;
    } else if (name == "oauth2") {
        login.method = LoginMethod::OAUTH2;
    } else if (qsasl::parse_mech(name, login.mech)) {
        login.method = qsasl::carries_token(login.mech) ? LoginMethod::OAUTH2 : LoginMethod::MECH;
        login.mech_named = true;
    } else {
        return false;
    }
    // Copied field by field so that an access token already in out survives, and only after a
    // match, so that unknown text leaves out untouched.
    out.method = login.method;
    out.mech = login.mech;
    out.mech_named = login.mech_named;
    return true;
}

std::string login_method_name(const MailboxLogin& login) {
    switch (login.method) {
    case LoginMethod::PASS:
        return "pass";
    case LoginMethod::AUTO:
        return "auto";
    case LoginMethod::APOP:
        return "apop";
    case LoginMethod::MECH:
        return lower(qsasl::mech_name(login.mech));
    case LoginMethod::OAUTH2:
        // Without a named mechanism the plain word is given, so parsing it again leaves mech_named
        // false.
        return login.mech_named ? lower(qsasl::mech_name(login.mech)) : "oauth2";
    }
    return "pass";
}
