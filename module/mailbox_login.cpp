#include "module/mailbox_login.h"

#include "config/oauth_tokens.h"
#include "platform/baselib/baselib.h"
#include "platform/https/https.h"
#include "platform/tcpip/tcpip.h"

namespace {

// The reply's tokens on disk (and in this cycle's copy of the file) before
// they are used: a refresh token the service replaced is spent.
bool store_reply(const ACCOUNT_ENTRY& entry, LoginRecord& record, const TokenReply& reply,
                 std::string& why) {
    take_reply(record, reply);
    return update_login_file(
        [&](LoginFile& disk) {
            LoginRecord& r = disk.find_or_add(entry.host, entry.port, entry.username);
            take_reply(r, reply);
            return true;
        },
        &why);
}

bool renew(const ACCOUNT_ENTRY& entry, LoginRecord& record, std::string& why) {
    // The sign-in service's certificate is checked against what the POP3
    // connections trust.
    char ca_file[PTH_MAX] = "";
    tcp_get_tls_ca_file(ca_file, sizeof ca_file);
    qhttps::set_extra_ca_file(ca_file);
    TokenReply reply;
    if (!record.refresh_token.empty()) {
        reply = refresh_tokens(record.provider, record.refresh_token);
    } else if (record.provider.flow == "client") {
        reply = client_credentials(record.provider);
    } else {
        why = "no refresh token is stored";
        return false;
    }
    if (!reply.ok) {
        why = reply.error + (reply.description.empty() ? "" : ": " + reply.description);
        return false;
    }
    return store_reply(entry, record, reply, why);
}

} // namespace

bool mailbox_login(const ACCOUNT_ENTRY& entry, LoginFile& file, MailboxLogin& login,
                   std::string& why) {
    LoginRecord* record = file.find(entry.host, entry.port, entry.username);
    login = MailboxLogin();
    if (record == nullptr)
        return true;
    if (record->login.method == LoginMethod::OAUTH2 &&
        (record->login.access_token.empty() || record->expires_at - now_seconds() < kRenewAhead) &&
        !renew(entry, *record, why))
        return false;
    login = record->login;
    return true;
}
