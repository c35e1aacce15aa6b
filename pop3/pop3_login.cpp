// The login step: the mailbox's method, the mechanism chosen for it from what
// the server lists, and the console line when it fails.  A refused login ends
// the session; nothing weaker is tried after it.
#include <cctype>

#include "module/console.h"
#include "platform/baselib/secret_wipe.h"
#include "pop3/mailbox_stats.h"
#include "pop3/pop3_auth.h"
#include "pop3/pop3_conversation.h"
#include "pop3/pop3_failure.h"
#include "pop3/progress.h"
#include "resources/string_ids.h"
#include "resources/strings.h"

namespace {

using qsasl::Mech;

// What a server said, fit for one console line: printable, cut short.
std::string shown(const std::string& text) {
    // Bytes outside 32 to 126 each become one space, so a two-byte UTF-8 letter gives two, and the
    // result stops at 120 characters.
    std::string out;
    for (char ch : text) {
        unsigned char u = static_cast<unsigned char>(ch);
        out += (u >= 32 && u < 127) ? ch : ' ';
        if (out.size() >= 120)
            break;
    }
    return out.empty() ? std::string("(no text)") : out;
}

// Tells a login failure through session_failed first, then as a console line. The arguments must
// fit the text: not-offered takes only the mechanism, no-token takes host and user name, and the
// other ids take the mechanism and the detail, so a new text_id has to suit one of these three
// forms.
bool login_failed(Pop3Conversation& c, int text_id, const char* mech, const std::string& detail) {
    session_failed(*c.account,
                   {PROGRESS_INVALID_PASSWORD, MAILBOX_PASSWORD_ERRORS, POP3_FAILED_PASS});
    if (text_id == IDS_AUTH_NOT_OFFERED)
        console_printf(string_text(text_id), mech);
    else if (text_id == IDS_AUTH_NO_TOKEN)
        console_printf(string_text(text_id), c.account->host, c.account->username);
    else
        console_printf(string_text(text_id), mech, shown(detail).c_str());
    return false;
}

bool run_mech(Pop3Conversation& c, Mech mech, std::string_view secret) {
    qsasl::Login login{c.account->username, secret, c.account->host, c.port};
    std::string detail;
    AuthResult result = pop3_auth(c, mech, login, detail);
    switch (result) {
    case AuthResult::OK:
        return true;
    case AuthResult::REFUSED:
        return login_failed(c,
                            qsasl::carries_token(mech) ? IDS_AUTH_TOKEN_REFUSED : IDS_AUTH_REFUSED,
                            qsasl::mech_name(mech), detail);
    case AuthResult::ABANDONED:
        return login_failed(c, IDS_AUTH_ABANDONED, qsasl::mech_name(mech), detail);
    case AuthResult::BROKEN:
        break;
    }
    // The exchange broke off rather than being refused: no code is given, so last_error keeps its
    // value instead of becoming POP3_FAILED_PASS.
    return session_failed(*c.account, {PROGRESS_INVALID_PASSWORD, MAILBOX_PASSWORD_ERRORS});
}

bool run_apop(Pop3Conversation& c) {
    std::string stamp = apop_timestamp(c.greeting);
    // The digest is made over the greeting's timestamp, so without one APOP fails before any
    // command is sent.
    if (stamp.empty())
        return login_failed(c, IDS_AUTH_NOT_OFFERED, "APOP", "");
    std::string digest = qsasl::apop_digest(stamp, c.account->password);
    int ok = pop3_command(c.conn, c.buffer, c.size, POP3_FAILED_PASS, "APOP %s %s\r\n",
                          c.account->username, digest.c_str());
    // Wiped before the result is looked at, so that success and failure alike leave no digest in
    // this string.
    wipe_secret(digest);
    if (ok)
        return true;
    // A refusal leaves POP3_FAILED_PASS here; any other value names a different failure and is
    // kept.
    if (last_error != POP3_FAILED_PASS)
        return session_failed(*c.account, {PROGRESS_INVALID_PASSWORD, MAILBOX_PASSWORD_ERRORS});
    std::string text = c.buffer;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return login_failed(c, IDS_AUTH_REFUSED, "APOP", text);
}

// Strongest first.  APOP ranks below CRAM-MD5: both are MD5 challenges, but
// APOP's digest is a plain hash over a prefix the server chooses.
bool log_in_auto(Pop3Conversation& c) {
    // The first mechanism listed decides: with CRAM-MD5 and PLAIN listed, CRAM-MD5 runs and its
    // result is returned, so a refusal never leads on to PLAIN.
    for (Mech m : {Mech::SCRAM_SHA_256, Mech::SCRAM_SHA_1, Mech::CRAM_MD5}) {
        if (c.caps.lists(m))
            return run_mech(c, m, c.account->password);
    }
    if (!apop_timestamp(c.greeting).empty())
        return run_apop(c);
    for (Mech m : {Mech::PLAIN, Mech::LOGIN}) {
        if (c.caps.lists(m))
            return run_mech(c, m, c.account->password);
    }
    // Reached when none of the five mechanisms is listed and the greeting has no timestamp.
    return pop3_user_pass(c);
}

bool log_in_oauth2(Pop3Conversation& c, const MailboxLogin& login) {
    if (login.access_token.empty())
        return login_failed(c, IDS_AUTH_NO_TOKEN, "", "");
    Mech mech = Mech::XOAUTH2;
    // A named mechanism is taken as it is. Otherwise XOAUTH2 stands unless the server lists
    // OAUTHBEARER without it; with neither listed, XOAUTH2 stays the choice.
    if (login.mech_named) {
        mech = login.mech;
    } else if (!c.caps.lists(Mech::XOAUTH2) && c.caps.lists(Mech::OAUTHBEARER)) {
        mech = Mech::OAUTHBEARER;
    }
    // A server that lists its mechanisms without this one would refuse it.
    if (c.caps.known && !c.caps.sasl.empty() && !c.caps.lists(mech))
        return login_failed(c, IDS_AUTH_NOT_OFFERED, qsasl::mech_name(mech), "");
    return run_mech(c, mech, login.access_token);
}

} // namespace

bool pop3_log_in(Pop3Conversation& c) {
    const MailboxLogin* login = c.login;
    if (login == nullptr)
        return pop3_user_pass(c);
    switch (login->method) {
    case LoginMethod::PASS:
        return pop3_user_pass(c);
    case LoginMethod::AUTO:
        return log_in_auto(c);
    case LoginMethod::APOP:
        return run_apop(c);
    case LoginMethod::MECH:
        // Unlike the OAuth2 path, this makes no exception for an empty list: known capabilities
        // must name the mechanism.
        if (c.caps.known && !c.caps.lists(login->mech))
            return login_failed(c, IDS_AUTH_NOT_OFFERED, qsasl::mech_name(login->mech), "");
        return run_mech(c, login->mech, c.account->password);
    case LoginMethod::OAUTH2:
        return log_in_oauth2(c, *login);
    }
    return pop3_user_pass(c);
}
