// How a mailbox logs in: USER and PASS, the strongest password mechanism the
// server lists, one mechanism by name, or an OAuth2 access token.
#pragma once

#include <string>
#include <string_view>

#include "platform/sasl/sasl.h"

enum class LoginMethod { PASS, AUTO, APOP, MECH, OAUTH2 };

struct MailboxLogin {
    LoginMethod method = LoginMethod::PASS;
    // MECH: the mechanism; OAUTH2: the token mechanism when one was named.
    qsasl::Mech mech = qsasl::Mech::PLAIN;
    bool mech_named = false;
    // OAUTH2: the access token; the session uses it in place of the password.
    std::string access_token;

    MailboxLogin() = default;
    MailboxLogin(const MailboxLogin&) = default;
    MailboxLogin& operator=(const MailboxLogin&) = default;
    ~MailboxLogin() { qsasl::wipe(access_token); }
};

// "pass", "auto", "apop", "oauth2" or a mechanism name, without regard to case.
// A token mechanism named on its own ("xoauth2") means oauth2 with that one.
bool parse_login_method(std::string_view text, MailboxLogin& out);
// The method's name as the tool lists it: "pass", "auto", "scram-sha-256"...
std::string login_method_name(const MailboxLogin& login);
