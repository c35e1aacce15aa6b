// SCRAM-SHA-1 and SCRAM-SHA-256 (RFC 5802, RFC 7677) without channel binding.
// The server must prove it knows the password: its signature is checked
// before the exchange is allowed to succeed.
#include <cstdlib>

#include <openssl/crypto.h>

#include "platform/sasl/mechs.h"

namespace qsasl {

namespace {

// A server asking for more rounds than this is refused rather than let stall
// the worker.
constexpr long kMaxIterations = 1000000;

// A comma separates SCRAM attributes and '=' starts an escape, so neither may appear bare in a
// name: "a,b=c" becomes "a=2Cb=3Dc".
std::string sasl_name(std::string_view user) {
    std::string out;
    for (char c : user) {
        if (c == '=')
            out += "=3D";
        else if (c == ',')
            out += "=2C";
        else
            out += c;
    }
    return out;
}

// The value of attribute key in a message of "k=value" parts, or false.
bool attribute(std::string_view message, char key, std::string& out) {
    // Only the '=' right after the key matters, so 's' in "r=abc,s=QQ==,i=4096" gives "QQ==". The
    // first match wins, and after the last part pos passes size() and ends the loop.
    std::size_t pos = 0;
    while (pos <= message.size()) {
        std::size_t end = message.find(',', pos);
        if (end == std::string_view::npos)
            end = message.size();
        std::string_view part = message.substr(pos, end - pos);
        if (part.size() >= 2 && part[0] == key && part[1] == '=') {
            out = std::string(part.substr(2));
            return true;
        }
        pos = end + 1;
    }
    return false;
}

std::string xor_of(std::string_view a, std::string_view b) {
    std::string out(a);
    for (std::size_t i = 0; i < out.size() && i < b.size(); ++i)
        out[i] = static_cast<char>(out[i] ^ b[i]);
    return out;
}

// step_ orders the exchange: 0 nothing sent, 1 first message sent, 2 proof sent, 3 server's final
// message seen. The object copies the password and the nonce, so the views in Login need not
// outlive the constructor.
class Scram : public Exchange {
  public:
    Scram(Hash hash, const Login& l, std::string_view nonce)
        : hash_(hash), password_(l.secret), nonce_(nonce) {
        if (nonce_.empty())
            nonce_ = random_token();
        // Kept word for word, because client_final signs this same text again.
        first_bare_ = "n=" + sasl_name(l.user) + ",r=" + nonce_;
    }
    ~Scram() override {
        wipe(password_);
        wipe(server_signature_);
    }

    bool initial_response(std::string& out) override {
        // The constructor cannot report a failed random draw, so it shows up here.
        if (nonce_.empty()) {
            failure_ = "no random nonce";
            return false;
        }
        // "n,," says that there is no channel binding and no separate authorization name;
        // client_final repeats it in base64 as "biws".
        out = "n,," + first_bare_;
        step_ = 1;
        return true;
    }

    bool respond(std::string_view challenge, std::string& out) override {
        switch (step_) {
        case 0:
            // An empty challenge is the server's prompt for the first message when none was sent
            // along with the command. A reason set by initial_response is kept.
            if (!challenge.empty() || !initial_response(out)) {
                failure_ = failure_.empty() ? "unexpected challenge" : failure_;
                return false;
            }
            return true;
        case 1:
            return client_final(challenge, out);
        case 2:
            return check_server_final(challenge, out);
        default:
            failure_ = "unexpected challenge";
            return false;
        }
    }

    // Must be asked even after the server reports success: if it never sent its final message,
    // this is still false.
    bool server_proven() const override { return proven_; }

  private:
    // Derives the salted password from the server's salt and round count, then answers with a
    // proof that does not reveal the password.
    bool client_final(std::string_view server_first, std::string& out) {
        std::string nonce, salt64, salt, rounds;
        if (!attribute(server_first, 'r', nonce) || !attribute(server_first, 's', salt64) ||
            !attribute(server_first, 'i', rounds) || !base64_decode(salt64, salt)) {
            failure_ = "malformed server-first message";
            return false;
        }
        // The server must append a part of its own: for our "abc", "abcXYZ" passes but a bare
        // "abc" does not.
        if (nonce.size() <= nonce_.size() || nonce.compare(0, nonce_.size(), nonce_) != 0) {
            failure_ = "server nonce does not extend ours";
            return false;
        }
        char* end = nullptr;
        long iterations = std::strtol(rounds.c_str(), &end, 10);
        // The end check refuses text such as "4096x". Overflow makes strtol return LONG_MAX, which
        // is above the limit, and the limit also makes the cast to int below fit.
        if (rounds.empty() || *end != '\0' || iterations < 1 || iterations > kMaxIterations) {
            failure_ = "unusable iteration count";
            return false;
        }
        std::string salted = pbkdf2(hash_, password_, salt, static_cast<int>(iterations));
        std::string without_proof = "c=biws,r=" + nonce;
        // The server builds the same text on its side, so each part must match what was sent byte
        // for byte, without the "n,," header.
        std::string auth_message =
            first_bare_ + "," + std::string(server_first) + "," + without_proof;
        std::string client_key = hmac(hash_, salted, "Client Key");
        std::string stored_key = digest(hash_, client_key);
        std::string signature = hmac(hash_, stored_key, auth_message);
        // The server stores only the hash of client_key. It computes the same signature, XORs it
        // out of the proof and hashes the result to compare.
        std::string proof = xor_of(client_key, signature);
        // Computed now because salted is wiped below; check_server_final compares it with what the
        // server sends.
        server_signature_ = hmac(hash_, hmac(hash_, salted, "Server Key"), auth_message);
        out = without_proof + ",p=" + base64_encode(proof);
        wipe(salted);
        wipe(client_key);
        wipe(stored_key);
        wipe(signature);
        wipe(proof);
        step_ = 2;
        return true;
    }

    bool check_server_final(std::string_view server_final, std::string& out) {
        // Set before any check, so that a further challenge is refused whether this one passes or
        // fails.
        step_ = 3;
        std::string value, decoded;
        if (attribute(server_final, 'e', value)) {
            failure_ = "server error: " + value;
            return false;
        }
        // The sizes must agree first, since CRYPTO_memcmp reads the same number of bytes from
        // both; its time does not depend on where they differ.
        if (!attribute(server_final, 'v', value) || !base64_decode(value, decoded) ||
            decoded.size() != server_signature_.size() ||
            CRYPTO_memcmp(decoded.data(), server_signature_.data(), decoded.size()) != 0) {
            failure_ = "the server's signature is wrong: it does not know the password";
            return false;
        }
        proven_ = true;
        // The server's final message is acknowledged with an empty response.
        out.clear();
        return true;
    }

    Hash hash_;
    std::string password_;
    std::string nonce_;
    std::string first_bare_;
    std::string server_signature_;
    int step_ = 0;
    bool proven_ = false;
};

} // namespace

std::unique_ptr<Exchange> make_scram(Hash hash, const Login& login, std::string_view nonce) {
    return std::make_unique<Scram>(hash, login, nonce);
}

} // namespace qsasl
