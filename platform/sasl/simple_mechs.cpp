// The mechanisms of one or two fixed messages: PLAIN, LOGIN, CRAM-MD5, and the
// two that carry an OAuth2 access token.
#include "platform/sasl/crypto.h"
#include "platform/sasl/mechs.h"

namespace qsasl {

namespace {

// RFC 4616: authorization identity (empty), user, password.
class Plain : public Exchange {
  public:
    explicit Plain(const Login& l) {
        message_.reserve(2 + l.user.size() + l.secret.size());
        message_.append(1, '\0').append(l.user).append(1, '\0').append(l.secret);
    }
    ~Plain() override { wipe(message_); }
    bool initial_response(std::string& out) override {
        out = message_;
        return true;
    }
    bool respond(std::string_view challenge, std::string& out) override {
        // An empty challenge asks for the initial response not yet given.
        if (!challenge.empty() || sent_) {
            failure_ = "unexpected challenge";
            return false;
        }
        sent_ = true;
        out = message_;
        return true;
    }

  private:
    std::string message_;
    bool sent_ = false;
};

// The user name, then the password, each on its prompt.
class LoginMech : public Exchange {
  public:
    explicit LoginMech(const Login& l) : user_(l.user), password_(l.secret) {}
    ~LoginMech() override { wipe(password_); }
    bool initial_response(std::string&) override { return false; }
    bool respond(std::string_view, std::string& out) override {
        if (step_ == 0)
            out = user_;
        else if (step_ == 1)
            out = password_;
        else {
            failure_ = "unexpected challenge";
            return false;
        }
        ++step_;
        return true;
    }

  private:
    std::string user_;
    std::string password_;
    int step_ = 0;
};

// RFC 2195: the user and the keyed MD5 of the server's challenge.
class CramMd5 : public Exchange {
  public:
    explicit CramMd5(const Login& l) : user_(l.user), password_(l.secret) {}
    ~CramMd5() override { wipe(password_); }
    bool initial_response(std::string&) override { return false; }
    bool respond(std::string_view challenge, std::string& out) override {
        if (done_ || challenge.empty()) {
            failure_ = "unexpected challenge";
            return false;
        }
        done_ = true;
        out = user_ + " " + hex(hmac(Hash::MD5, password_, challenge));
        return true;
    }

  private:
    std::string user_;
    std::string password_;
    bool done_ = false;
};

// XOAUTH2 and RFC 7628 OAUTHBEARER.  A refused token comes back as a
// challenge holding the server's error (JSON); the client answers it with the
// dummy response the mechanism defines, and the server then says -ERR.
class Bearer : public Exchange {
  public:
    // Built in one buffer sized once: no copy of the token goes back to the
    // heap unwiped on the way.
    Bearer(Mech mech, const Login& l) {
        std::string port = std::to_string(l.port);
        std::string name = gs2_name(l.user);
        message_.reserve(64 + name.size() + l.host.size() + port.size() + l.secret.size());
        if (mech == Mech::XOAUTH2) {
            message_.append("user=").append(l.user).append("\x01"
                                                           "auth=Bearer ");
            dummy_ = "";
        } else {
            message_.append("n,a=")
                .append(name)
                .append(",\x01"
                        "host=")
                .append(l.host);
            message_
                .append("\x01"
                        "port=")
                .append(port)
                .append("\x01"
                        "auth=Bearer ");
            dummy_ = "\x01";
        }
        message_.append(l.secret).append("\x01\x01");
    }
    ~Bearer() override { wipe(message_); }
    bool initial_response(std::string& out) override {
        out = message_;
        return true;
    }
    bool respond(std::string_view challenge, std::string& out) override {
        if (challenge.empty() && !sent_) {
            sent_ = true;
            out = message_;
            return true;
        }
        if (errored_) {
            failure_ = "unexpected challenge";
            return false;
        }
        errored_ = true;
        failure_ = std::string(challenge);
        out = dummy_;
        return true;
    }

  private:
    // RFC 5801: "," and "=" in the authorization identity are escaped.
    static std::string gs2_name(std::string_view user) {
        std::string out;
        for (char c : user) {
            if (c == ',')
                out += "=2C";
            else if (c == '=')
                out += "=3D";
            else
                out += c;
        }
        return out;
    }

    std::string message_;
    std::string dummy_;
    bool sent_ = false;
    bool errored_ = false;
};

} // namespace

std::unique_ptr<Exchange> make_plain(const Login& login) {
    return std::make_unique<Plain>(login);
}
std::unique_ptr<Exchange> make_login(const Login& login) {
    return std::make_unique<LoginMech>(login);
}
std::unique_ptr<Exchange> make_cram_md5(const Login& login) {
    return std::make_unique<CramMd5>(login);
}
std::unique_ptr<Exchange> make_bearer(Mech mech, const Login& login) {
    return std::make_unique<Bearer>(mech, login);
}

std::string apop_digest(std::string_view timestamp, std::string_view password) {
    std::string text(timestamp);
    text.append(password);
    std::string out = hex(digest(Hash::MD5, text));
    wipe(text);
    return out;
}

bool pkce_pair(std::string& verifier, std::string& challenge) {
    std::string raw;
    if (!random_bytes(32, raw))
        return false;
    verifier = base64url_encode(raw);
    challenge = pkce_challenge(verifier);
    return true;
}

std::string pkce_challenge(std::string_view verifier) {
    return base64url_encode(sha256(verifier));
}

std::string random_token() {
    std::string raw;
    if (!random_bytes(24, raw))
        return {};
    return base64url_encode(raw);
}

std::unique_ptr<Exchange> start_exchange(Mech mech, const Login& login,
                                         std::string_view client_nonce) {
    switch (mech) {
    case Mech::PLAIN:
        return make_plain(login);
    case Mech::LOGIN:
        return make_login(login);
    case Mech::CRAM_MD5:
        return make_cram_md5(login);
    case Mech::SCRAM_SHA_1:
        return make_scram(Hash::SHA1, login, client_nonce);
    case Mech::SCRAM_SHA_256:
        return make_scram(Hash::SHA256, login, client_nonce);
    case Mech::XOAUTH2:
    case Mech::OAUTHBEARER:
        return make_bearer(mech, login);
    }
    return nullptr;
}

} // namespace qsasl
