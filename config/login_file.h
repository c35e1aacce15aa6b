// "QUORBIND.LGN" beside the account file: per mailbox (host, port, user) the
// login method, the OAuth2 provider settings and the tokens.  Owner-only, and
// always replaced whole: a reader sees the old file or the new one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/login_method.h"

struct OAuthProvider {
    std::string name; // "microsoft", "google" or "custom"
    std::string token_endpoint;
    std::string device_endpoint;        // device authorization grant
    std::string authorization_endpoint; // browser flow
    std::string client_id;
    std::string client_secret; // optional
    std::string scopes;        // blank-separated
    // "device", "browser" or "client" (client credentials, no user present).
    std::string flow;
};

struct LoginRecord {
    std::string host;
    int port = 110;
    std::string user;
    MailboxLogin login;
    OAuthProvider provider;
    std::string refresh_token;
    std::int64_t expires_at = 0; // of login.access_token, seconds since the epoch

    LoginRecord() = default;
    LoginRecord(const LoginRecord&) = default;
    LoginRecord& operator=(const LoginRecord&) = default;
    ~LoginRecord();
};

struct LoginFile {
    std::vector<LoginRecord> records;
    // Host without regard to case, port 0 as 110, user exactly.
    LoginRecord* find(const std::string& host, int port, const std::string& user);
    LoginRecord& find_or_add(const std::string& host, int port, const std::string& user);
};

// The file's path in the base directory, or empty when there is none.
std::string login_file_path();
// A missing file reads as no records.  False (why says) when it cannot be read
// or is not what this program wrote.
bool load_login_file(LoginFile& file, std::string* why = nullptr);
// The lock file in the base directory that every writer of the login file
// holds, in this process and others (the worker saving a renewed token, the
// accounts tool).  Its own, not the account file's: the accounts tool drops a
// mailbox's tokens while it holds that one.
constexpr char kLoginLockName[] = "QUORBIND.LGK";
// Reads, lets change edit, and writes the whole file anew (owner-only
// temporary file, forced to disk, renamed over the old one), all under
// kLoginLockName, so that no writer's change is lost in another's and no two
// share the temporary file.  change returning false leaves the file as it was.
bool update_login_file(const std::function<bool(LoginFile&)>& change, std::string* why = nullptr);
