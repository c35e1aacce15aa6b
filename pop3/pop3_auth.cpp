// The AUTH command: initial response on the command line when it fits and is
// no token (some servers refuse a token there), challenges and responses in
// base64, the cancel "*" when the server's side does not check out.
#include "pop3/pop3_auth.h"

#include <cstring>

#include "platform/baselib/secret_wipe.h"
#include "pop3/pop3_failure.h"

namespace {

std::string trimmed(const char* line) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// A continuation ("+ text" or a lone "+"), not "+OK".
bool is_challenge(const std::string& line, std::string& text) {
    if (line == "+") {
        text.clear();
        return true;
    }
    if (line.size() >= 2 && line[0] == '+' && line[1] == ' ') {
        text = line.substr(2);
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return true;
    }
    return false;
}

class AuthRun {
  public:
    AuthRun(Pop3Conversation& c, qsasl::Mech mech, const qsasl::Login& login)
        : c_(c), mech_(mech), ex_(qsasl::start_exchange(mech, login)) {}
    ~AuthRun() {
        wipe_secret(pending_);
        wipe_secret(wire_);
    }

    AuthResult run(std::string& detail) {
        std::string command = std::string("AUTH ") + qsasl::mech_name(mech_);
        std::string first;
        if (ex_->initial_response(first)) {
            pending_ = first.empty() ? "=" : qsasl::base64_encode(first);
            qsasl::wipe(first);
            bool fits = command.size() + 1 + pending_.size() + 2 <= kMaxAuthLine;
            if (fits && !qsasl::carries_token(mech_)) {
                command += ' ';
                command += pending_;
                wipe_secret(pending_);
            }
        }
        set_wire(command);
        if (!send_wire())
            return AuthResult::BROKEN;
        for (int round = 0; round < kMaxRounds; ++round) {
            if (!pop3_reply(c_.buffer, c_.size, c_.conn, POP3_FAILED_PASS))
                return refusal(detail);
            std::string line = trimmed(c_.buffer);
            std::string challenge;
            if (!is_challenge(line, challenge)) {
                wipe_secret(c_.buffer, std::strlen(c_.buffer));
                if (ex_->server_proven())
                    return AuthResult::OK;
                return cancelled(detail, "the server did not prove that it knows the password",
                                 false);
            }
            wipe_secret(c_.buffer, std::strlen(c_.buffer));
            if (!answer(challenge, detail))
                return cancelled(detail, detail, true);
            if (!send_wire())
                return AuthResult::BROKEN;
        }
        return cancelled(detail, "the server asked too many questions", true);
    }

  private:
    static constexpr int kMaxRounds = 8;

    bool answer(const std::string& challenge, std::string& detail) {
        if (!pending_.empty()) { // the initial response, asked for by "+"
            set_wire(pending_);
            return true;
        }
        std::string decoded, out;
        if (!qsasl::base64_decode(challenge, decoded)) {
            detail = "the server's challenge is not base64";
            return false;
        }
        bool ok = ex_->respond(decoded, out);
        if (!ok) {
            detail = ex_->failure();
            return false;
        }
        std::string encoded = qsasl::base64_encode(out);
        qsasl::wipe(out);
        set_wire(encoded);
        return true;
    }

    // The line to send: body and CR LF in one buffer sized once, so no copy
    // of a response goes back to the heap unwiped; body is wiped.
    void set_wire(std::string& body) {
        wipe_secret(wire_);
        wire_.reserve(body.size() + 2);
        wire_ += body;
        wire_ += "\r\n";
        wipe_secret(body);
    }

    bool send_wire() {
        bool sent = tcp_puts(c_.conn, wire_.c_str()) >= 1;
        wipe_secret(wire_);
        if (!sent)
            last_error = tcp_get_last_error(c_.conn);
        return sent;
    }

    AuthResult refusal(std::string& detail) {
        if (last_error != POP3_FAILED_PASS)
            return AuthResult::BROKEN;
        std::string text = trimmed(c_.buffer);
        // A token server's reason came in the challenge before the -ERR.
        detail = qsasl::carries_token(mech_) && !ex_->failure().empty() ? ex_->failure() : text;
        return AuthResult::REFUSED;
    }

    // Ends the exchange from our side: "*" while it is open, and the reply read.
    AuthResult cancelled(std::string& detail, const std::string& why, bool open) {
        detail = why;
        if (open) {
            wire_ = "*\r\n";
            if (!send_wire())
                return AuthResult::BROKEN;
            int before = last_error;
            if (!pop3_reply(c_.buffer, c_.size, c_.conn, POP3_FAILED_PASS) &&
                last_error != POP3_FAILED_PASS)
                return AuthResult::BROKEN;
            last_error = before;
        }
        last_error = POP3_FAILED_PASS;
        return AuthResult::ABANDONED;
    }

    Pop3Conversation& c_;
    qsasl::Mech mech_;
    std::unique_ptr<qsasl::Exchange> ex_;
    std::string pending_; // the initial response, when it waits for "+"
    std::string wire_;
};

} // namespace

AuthResult pop3_auth(Pop3Conversation& c, qsasl::Mech mech, const qsasl::Login& login,
                     std::string& detail) {
    return AuthRun(c, mech, login).run(detail);
}
