// A scripted OAuth2 sign-in service over HTTPS on 127.0.0.1 (its own test CA):
// the device authorization grant, the token endpoint (device code, refresh,
// client credentials, authorization code with PKCE), refresh tokens that are
// spent once used, and access tokens that the private dovecot accepts (signed
// with its key) and that run out when the test says.
//
//   SigninServer signin(dir, dovecot_token_key(dovecot.dir()), "alice");
//   ... quorbind-accounts authorize ... --token-endpoint signin.url("/token") ...
//   EXPECT_EQ(signin.grants(), (std::vector<std::string>{"device_code", ...}));
#pragma once

#include <memory>
#include <string>
#include <vector>

class SigninServer {
  public:
    SigninServer(const std::string& dir, std::string token_key, std::string user);
    ~SigninServer();
    SigninServer(const SigninServer&) = delete;
    SigninServer& operator=(const SigninServer&) = delete;

    std::string url(const std::string& path) const; // https://127.0.0.1:PORT/path
    const std::string& ca_path() const;
    // Device codes answered "authorization_pending" this many times first.
    void set_pending_polls(int n);
    void set_lifetime(int seconds); // of the access tokens issued from now on
    // Polls of a device code answered with this error (after the pending
    // ones) instead of tokens: "expired_token", "access_denied"; empty: none.
    void set_device_outcome(const std::string& error);
    // The grant_type of every token request, in order.
    std::vector<std::string> grants() const;
    // Every access and refresh token issued, to look for in logs.
    std::vector<std::string> issued() const;
    // Refresh tokens issued and not yet spent.
    std::vector<std::string> live_refresh_tokens() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
