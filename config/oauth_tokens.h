// Getting and renewing OAuth2 access tokens at a sign-in service's token
// endpoint: the device authorization grant (RFC 8628), the authorization
// code with PKCE (RFC 7636) for the browser flow, client credentials, and
// refresh (RFC 6749).
#pragma once

#include <cstdint>
#include <string>

#include "config/login_file.h"

struct TokenReply {
    bool ok = false;
    std::string access_token;
    std::string refresh_token; // empty when the service sent none
    std::int64_t expires_at = 0;
    std::string error; // the service's error code ("authorization_pending"), or ours
    std::string description;
    ~TokenReply();
};

// Endpoints and scopes of a known service; false for an unknown name.
// tenant is Microsoft's directory ("common", "consumers", or an id).
bool provider_preset(const std::string& name, const std::string& tenant, OAuthProvider& out);

struct DeviceGrant {
    bool ok = false;
    std::string device_code;
    std::string user_code;
    std::string verification_uri;
    int interval = 5;
    int expires_in = 900;
    std::string error;
};

DeviceGrant start_device_grant(const OAuthProvider& p);
TokenReply poll_device_grant(const OAuthProvider& p, const std::string& device_code);
TokenReply redeem_code(const OAuthProvider& p, const std::string& code,
                       const std::string& redirect_uri, const std::string& verifier);
TokenReply client_credentials(const OAuthProvider& p);
TokenReply refresh_tokens(const OAuthProvider& p, const std::string& refresh_token);

// Stores what a reply brought into record: the new access token, its expiry,
// and a new refresh token when one came (the old one is then spent).
void take_reply(LoginRecord& record, const TokenReply& reply);

// A token that runs out within this many seconds is renewed before a session.
constexpr std::int64_t kRenewAhead = 300;
std::int64_t now_seconds();
