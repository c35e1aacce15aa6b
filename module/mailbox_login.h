// The login of one mailbox for the poll cycle: its method from the login
// file, and for OAuth2 an access token renewed when it is about to run out.
#pragma once

#include <string>

#include "config/account.h"
#include "config/login_file.h"

// True with login filled (USER and PASS when the file names nothing); false
// when the mailbox must be passed over: why then says what failed.  A renewed
// token, and the refresh token that came with it, are on disk before this
// returns.
bool mailbox_login(const ACCOUNT_ENTRY& entry, LoginFile& file, MailboxLogin& login,
                   std::string& why);
