/*
 * Runs an HTTPS sign-in service on a loopback port that hands out OAuth tokens for device code,
 * refresh token, client credentials and authorization code grants. The constructor makes the
 * certificate, registers the handlers and starts the listening thread. A visit to /authorize
 * stores the PKCE challenge that a later /token request must match; token() judges the request and
 * tokens_json() makes the answer. Handlers run on the server's threads while a test changes
 * settings and reads results, so both sides take the same mutex for that state.
 */
#include "tests/fakes/signin_server.h"

#include <atomic>
#include <chrono>
#include <httplib.h>
#include <mutex>
#include <set>
#include <thread>

#include "platform/sasl/sasl.h"
#include "tests/fakes/jwt_token.h"
#include "tests/fakes/test_certs.h"

struct SigninServer::Impl {
    std::unique_ptr<TestPki> pki;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
    std::string key;
    std::string user;
    mutable std::mutex lock;
    int pending_polls = 1;
    // Empty means the device sign-in succeeds; otherwise the error code that ends it.
    std::string device_outcome;
    // Counts over the server's whole life, so a second device sign-in does not start again from
    // zero.
    int polls = 0;
    int lifetime = 3600;
    int serial = 0;
    std::vector<std::string> grants;
    // Access and refresh tokens together, in the order they were made.
    std::vector<std::string> issued;
    // Refresh tokens that can still be redeemed; using one removes it.
    std::set<std::string> live_refresh;
    std::string verifier_challenge; // of the last authorization code handed out

    // Client credentials get no refresh token (RFC 6749 4.4.3): the client
    // simply asks again.
    std::string tokens_json(bool with_refresh = true) {
        // The caller must hold the lock, since this changes serial, issued and live_refresh.
        // token() does so for the whole request.
        JwtClaims claims;
        claims.sub = user;
        // The same lifetime goes into the token's exp and into expires_in, so the client and
        // whoever checks the token agree on when it ends.
        claims.exp = unix_now() + lifetime;
        std::string access = make_jwt(key, claims);
        issued.push_back(access);
        std::string out = "{\"token_type\":\"Bearer\",\"access_token\":\"" + access +
                          "\",\"expires_in\":" + std::to_string(lifetime);
        if (with_refresh) {
            std::string refresh = "rt-" + std::to_string(++serial) + "-" + qsasl::random_token();
            issued.push_back(refresh);
            live_refresh.insert(refresh);
            out += ",\"refresh_token\":\"" + refresh + "\"";
        }
        return out + ",\"scope\":\"mail\"}";
    }

    void token(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> g(lock);
        std::string grant = req.get_param_value("grant_type");
        // Noted before any check, so refused requests show up in grants() too.
        grants.push_back(grant);
        auto error = [&](const char* code) {
            res.status = 400;
            res.set_content(std::string("{\"error\":\"") + code + "\"}", "application/json");
        };
        if (req.get_param_value("client_id") != "quorbind-test")
            return error("invalid_client");
        if (grant == "urn:ietf:params:oauth:grant-type:device_code") {
            if (req.get_param_value("device_code") != "dc-1")
                return error("invalid_grant");
            // With pending_polls at 1, the first poll compares 0 < 1 and is told to wait; the
            // second compares 1 < 1 and goes on. A wrong device code returns earlier and is not
            // counted.
            if (polls++ < pending_polls)
                return error("authorization_pending");
            if (!device_outcome.empty())
                return error(device_outcome.c_str());
        } else if (grant == "refresh_token") {
            std::string rt = req.get_param_value("refresh_token");
            // erase() returns how many entries it removed, so this tests and uses up the token in
            // one step. A second request with the same token gets invalid_grant, and the answer to
            // the first carries a new one.
            if (live_refresh.erase(rt) == 0)
                return error("invalid_grant");
        } else if (grant == "client_credentials") {
            if (req.get_param_value("client_secret") != "app-secret")
                return error("invalid_client");
        } else if (grant == "authorization_code") {
            // The client proves it began the sign-in: its verifier, hashed here, must give the
            // challenge it sent to /authorize.
            if (req.get_param_value("code") != "code-1" ||
                qsasl::pkce_challenge(req.get_param_value("code_verifier")) != verifier_challenge)
                return error("invalid_grant");
        } else {
            return error("unsupported_grant_type");
        }
        res.set_content(tokens_json(grant != "client_credentials"), "application/json");
    }
};

SigninServer::SigninServer(const std::string& dir, std::string token_key, std::string user)
    : impl_(std::make_unique<Impl>()) {
    impl_->pki = std::make_unique<TestPki>(dir);
    impl_->key = std::move(token_key);
    impl_->user = std::move(user);
    TestCertFiles cert = impl_->pki->valid();
    impl_->server =
        std::make_unique<httplib::SSLServer>(cert.cert_path.c_str(), cert.key_path.c_str());
    // The handlers and the thread keep this plain pointer. It stays good because Impl lives on the
    // heap and the destructor joins the thread before Impl goes away.
    Impl* impl = impl_.get();
    impl_->server->Post("/devicecode", [](const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("client_id") != "quorbind-test") {
            res.status = 400;
            res.set_content("{\"error\":\"invalid_client\"}", "application/json");
            return;
        }
        // The device code is the constant that token() expects, and the interval of one second
        // keeps a polling client's wait short.
        res.set_content("{\"device_code\":\"dc-1\",\"user_code\":\"QBTEST-42\","
                        "\"verification_uri\":\"https://signin.test/device\",\"interval\":1,"
                        "\"expires_in\":30}",
                        "application/json");
    });
    impl_->server->Post("/token", [impl](const httplib::Request& req, httplib::Response& res) {
        impl->token(req, res);
    });
    // The browser's side of the authorization endpoint: straight back to the
    // client's redirect address with a code.
    impl_->server->Get("/authorize", [impl](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard<std::mutex> g(impl->lock);
            // Each visit overwrites the challenge, so only the latest sign-in can redeem its code.
            impl->verifier_challenge = req.get_param_value("code_challenge");
        }
        res.status = 302;
        // The state comes back unchanged, which lets the client match the redirect to its own
        // request.
        res.set_header("Location", req.get_param_value("redirect_uri") +
                                       "?code=code-1&state=" + req.get_param_value("state"));
    });
    // Binding comes before the thread starts, so the port is known by the time url() can be
    // called.
    impl_->port = impl_->server->bind_to_any_port("127.0.0.1");
    impl_->thread = std::thread([impl] { impl->server->listen_after_bind(); });
    // Once the constructor returns, a test can connect at once and the destructor's stop() meets a
    // running server.
    while (!impl_->server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

SigninServer::~SigninServer() {
    // stop() makes the listening call return; without it join() would wait forever.
    impl_->server->stop();
    impl_->thread.join();
}

std::string SigninServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(impl_->port) + path;
}

const std::string& SigninServer::ca_path() const {
    return impl_->pki->ca_path();
}

void SigninServer::set_pending_polls(int n) {
    // The new limit is compared with all polls counted so far, not only with those still to come.
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->pending_polls = n;
}

void SigninServer::set_lifetime(int seconds) {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->lifetime = seconds;
}

void SigninServer::set_device_outcome(const std::string& error) {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->device_outcome = error;
}

std::vector<std::string> SigninServer::grants() const {
    // The copy is made under the lock, so the caller can walk it while requests go on.
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->grants;
}

std::vector<std::string> SigninServer::issued() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->issued;
}

std::vector<std::string> SigninServer::live_refresh_tokens() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    // Sorted as text, not by age: a token starting "rt-10-" comes before one starting "rt-2-".
    return {impl_->live_refresh.begin(), impl_->live_refresh.end()};
}
