// Our SASL client: the mechanisms a POP3 server may offer for a login, the
// APOP digest, and the few crypto helpers the sign-in flows need.  Everything
// that computes a hash or draws random bytes lives behind this header, so a
// port can put its own crypto under it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace qsasl {

enum class Mech { PLAIN, LOGIN, CRAM_MD5, SCRAM_SHA_1, SCRAM_SHA_256, XOAUTH2, OAUTHBEARER };

// The name a server lists in its capabilities ("SCRAM-SHA-256").
const char* mech_name(Mech mech);
// Case-insensitive; false for a name we do not speak.
bool parse_mech(std::string_view name, Mech& out);
// XOAUTH2 and OAUTHBEARER carry an access token where the others carry a password.
bool carries_token(Mech mech);

// Who logs in, and to which server (OAUTHBEARER names the server it talks to).
struct Login {
    std::string_view user;
    std::string_view secret; // the password, or the access token
    std::string_view host;
    int port = 0;
};

// One run of a mechanism, from the initial response to the server's verdict.
// Texts passed in and out are raw octets; base64 is the caller's business.
class Exchange {
  public:
    virtual ~Exchange() = default;
    // The first client message; false when the mechanism waits for the server.
    virtual bool initial_response(std::string& out) = 0;
    // The answer to one server challenge; false when the exchange cannot go on
    // (a malformed challenge, or a server that failed to prove itself): the
    // caller cancels it, and failure() says why.
    virtual bool respond(std::string_view challenge, std::string& out) = 0;
    // After the server's success: false when the mechanism expected the server
    // to prove it knows the password and it has not (SCRAM).
    virtual bool server_proven() const { return true; }
    // Why the exchange failed, or the error a token server sent, for the console.
    const std::string& failure() const { return failure_; }

  protected:
    std::string failure_;
};

// A new exchange.  client_nonce is for known-answer tests only; left empty, a
// fresh random one is drawn.
std::unique_ptr<Exchange> start_exchange(Mech mech, const Login& login,
                                         std::string_view client_nonce = {});

// The APOP digest: lower-case hex MD5 of the greeting's timestamp and the password.
std::string apop_digest(std::string_view timestamp, std::string_view password);

std::string base64_encode(std::string_view data);
// Padding required; false on anything that is not base64.
bool base64_decode(std::string_view text, std::string& out);
// Unpadded base64url, as PKCE and JSON web tokens use it.
std::string base64url_encode(std::string_view data);

// size random octets from the system's generator; false when it failed.
bool random_bytes(std::size_t size, std::string& out);
// A PKCE verifier of 43 characters and its S256 challenge.
bool pkce_pair(std::string& verifier, std::string& challenge);
// The S256 challenge of a PKCE verifier (RFC 7636).
std::string pkce_challenge(std::string_view verifier);
// Unguessable text (base64url of 24 random octets) for a state parameter.
std::string random_token();
std::string sha256(std::string_view data);
std::string hmac_sha256(std::string_view key, std::string_view data);

// Overwrites the string's whole buffer and empties it.
void wipe(std::string& secret);

} // namespace qsasl
